// `lumora serve [--port N]`: the browser mode.
#include <iostream>
#include <string>

#include "app/cli.hpp"
#include "shell/process_restart.hpp"
#include "shell/serve.hpp"
#include "shell/ui_files.hpp"

namespace lumora::cli {

int serve(const Arguments& args) {
    int port = 0;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--port" && i + 1 < args.size()) {
            const std::string& text = args[++i];
            std::size_t used = 0;
            try {
                port = std::stoi(text, &used);
            } catch (const std::exception&) {
                used = 0;
            }
            // std::stoi stops at the first character that is no digit: "80x" gives port 80 with
            // `used` at 2, not 3, and is refused. Empty text leaves both sizes at 0, so it needs
            // its own test.
            if (used != text.size() || text.empty() || port < 0 || port > 65535) {
                std::cerr << "lumora serve: invalid port " << text << '\n';
                return 2;
            }
        } else {
            std::cerr << "usage: lumora serve [--port N]\n";
            return 2;
        }
    }
    // A restart (after an update) starts the same browser mode again.
    Arguments launch{shell::running_program_path(), "serve"};
    // `args` lacks the program and subcommand, so they go in front; a port given here is thus used
    // again after a restart.
    launch.insert(launch.end(), args.begin(), args.end());
    shell::remember_launch_arguments(launch);
    return shell::run_serve(port, embedded::app_ui(), std::cout);
}

}  // namespace lumora::cli
