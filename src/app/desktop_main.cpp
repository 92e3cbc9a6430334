// `lumora-desktop`: the scanning station's window.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "host/app_config.hpp"
#include "shell/desktop.hpp"
#include "shell/process_restart.hpp"
#include "shell/ui_files.hpp"

int main(int argc, char** argv) {
    // Only the first argument is looked at, and both answers return before run_desktop, so neither
    // starts the window.
    if (argc > 1 && (std::strcmp(argv[1], "--version") == 0 || std::strcmp(argv[1], "-V") == 0)) {
        std::cout << "lumora-desktop " << lumora::config::kVersion << '\n';
        return 0;
    }
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::cout << "usage: lumora-desktop\n\n" << lumora::config::kProductName
                  << ": the scanning station's window. Set LUMORA_DEBUG=1 for start-up timings on standard error.\n";
        return 0;
    }
    // Copies all arguments, the program name included, before run_desktop starts.
    lumora::shell::remember_launch_arguments(std::vector<std::string>(argv, argv + argc));
    lumora::shell::DesktopOptions options;
    options.ui = lumora::embedded::app_ui();
    options.single_instance = true;
    const int code = lumora::shell::run_desktop(options);
    // The managed state lives until the process ends; commands still running are not waited for.
    std::fflush(stdout);
    std::fflush(stderr);
    // _Exit runs no static destructors or atexit handlers, which running commands could still
    // depend on, and need not flush stdio either, hence the explicit flushes before it.
    std::_Exit(code);
}
