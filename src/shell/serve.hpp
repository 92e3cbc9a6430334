// The browser mode (`lumora serve`): the shell without a window, reached from a browser on this
// machine through the browser transport. Runs until SIGINT or SIGTERM.
#pragma once

#include <ostream>

#include "shell/embedded_files.hpp"

namespace lumora::shell {

// Prints "lumora serve: open http://127.0.0.1:PORT/?token=TOKEN" to `out` once listening. Ends the
// process with exit code 0 after a signal; returns 1 when the port cannot be taken.
int run_serve(int port, EmbeddedTable ui, std::ostream& out);

}  // namespace lumora::shell
