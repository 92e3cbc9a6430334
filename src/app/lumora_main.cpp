// The `lumora` command line: the host's commands, one sheet read, and the browser mode, without a window.
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <string>

#include "app/cli.hpp"
#include "host/app_config.hpp"

namespace {

struct Subcommand {
    std::function<int(const lumora::cli::Arguments&)> run;
    const char* usage;
};

// Built on the first call and shared by the help text and the lookup in main, so an entry added
// here shows up in both. The map sorts by name, which also sets the order of the help lines.
const std::map<std::string, Subcommand>& subcommands() {
    static const std::map<std::string, Subcommand> table = {
        {"invoke", {lumora::cli::invoke,
                    "invoke COMMAND [ARGS_JSON]   run one host command; JSON answer on stdout\n"
                    "  invoke --lines               one command per input line: {\"command\": NAME, \"args\": {...}}"}},
        {"serve", {lumora::cli::serve, "serve [--port N]             the UI and its bridge for a browser on this machine"}},
    };
    return table;
}

// Takes the stream because help that was asked for goes to standard output, while help after a
// mistake goes to standard error.
void print_help(std::ostream& out) {
    out << "usage: lumora <subcommand> [arguments]\n\n" << lumora::config::kProductName
        << " command line: the scanning station's host commands without a window.\n\nsubcommands:\n";
    for (const auto& [name, sub] : subcommands()) out << "  " << sub.usage << '\n';
    out << "\n  --help      show this text\n  --version   print the version\n";
}

}  // namespace

// Exit code 2 means a missing or unknown subcommand and 1 an exception; otherwise the subcommand's
// own code is passed on.
int main(int argc, char** argv) {
    if (argc < 2) {
        print_help(std::cerr);
        return 2;
    }
    const std::string first = argv[1];
    if (first == "--help" || first == "-h") {
        print_help(std::cout);
        return 0;
    }
    if (first == "--version" || first == "-V") {
        std::cout << "lumora " << lumora::config::kVersion << '\n';
        return 0;
    }
    auto it = subcommands().find(first);
    if (it == subcommands().end()) {
        std::cerr << "unknown subcommand: " << first << "\n\n";
        print_help(std::cerr);
        return 2;
    }
    try {
        // Drops the program name and the subcommand: `lumora serve --port 8080` hands over
        // "--port" and "8080". With argc at 2 the range is empty.
        return it->second.run(lumora::cli::Arguments(argv + 2, argv + argc));
    } catch (const std::exception& e) {
        std::cerr << "lumora: " << e.what() << '\n';
        return 1;
    }
}
