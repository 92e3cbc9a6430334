#include "shell/serve.hpp"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "shell/browser_transport.hpp"
#include "shell/headless_platform.hpp"
#include "shell/shell_core.hpp"

namespace lumora::shell {
namespace {

std::atomic<bool> stop_requested{false};

extern "C" void request_stop(int) { stop_requested = true; }

}  // namespace

int run_serve(int port, EmbeddedTable ui, std::ostream& out) {
    MainQueue queue;
    HeadlessPlatform platform(queue);
    EventHub events;
    UpdaterConfig updater = build_updater_config();
    updater.disabled_reason = "the browser mode does not update the program";
    ShellCore core(platform, events, std::move(updater));
    BrowserTransport transport(core.bridge(), platform, events, ui);
    auto listening = transport.start(port);
    if (!listening) {
        std::cerr << "lumora serve: " << listening.error() << '\n';
        return 1;
    }
    out << "lumora serve: open " << transport.address() << '\n' << std::flush;

    std::signal(SIGINT, request_stop);
    std::signal(SIGTERM, request_stop);
    // The server's threads may wait on the main queue, so the queue keeps running while the
    // transport shuts down; a watcher ends both once a signal arrived.
    std::thread watcher([&] {
        while (!stop_requested) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        transport.stop();
        queue.stop();
    });
    queue.run();
    watcher.join();
    // Commands and transfers still under way are not waited for: the process ends here.
    std::cout << std::flush;
    std::cerr << std::flush;
    std::_Exit(0);
}

}  // namespace lumora::shell
