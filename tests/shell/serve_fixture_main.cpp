// `lumora serve` with the shell's fixture page instead of the application's UI, for the browser test.
#include <iostream>

#include "shell/serve.hpp"

namespace lumora::embedded {
lumora::shell::EmbeddedTable fixture_ui();
}

int main() { return lumora::shell::run_serve(0, lumora::embedded::fixture_ui(), std::cout); }
