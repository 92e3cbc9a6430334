#include "shell/serve.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <thread>

#include "shell/browser_transport.hpp"
#include "shell/headless_platform.hpp"
#include "shell/shell_core.hpp"

namespace lumora::shell {
namespace {

// SIGINT and SIGTERM write a byte here; the thread that ends the server sleeps in a read of the
// other end until then (a thread checking a flag a few times a second kept an idle host awake).
int stop_pipe[2] = {-1, -1};

extern "C" void request_stop(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(stop_pipe[1], &byte, 1);
    errno = saved;
}

void wait_for_stop_request() {
    char byte = 0;
    while (::read(stop_pipe[0], &byte, 1) < 0 && errno == EINTR) {
    }
}

}  // namespace

int run_serve(int port, EmbeddedTable ui, std::ostream& out) {
    if (stop_pipe[0] < 0 && ::pipe2(stop_pipe, O_CLOEXEC) != 0) {
        std::cerr << "lumora serve: " << std::strerror(errno) << '\n';
        return 1;
    }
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
        wait_for_stop_request();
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
