// Subcommands of the `lumora` command line. Each returns the process exit code.
#pragma once

#include <string>
#include <vector>

namespace lumora::cli {

using Arguments = std::vector<std::string>;

int invoke(const Arguments& args);  // lumora invoke COMMAND [ARGS_JSON] | invoke --lines
int serve(const Arguments& args);   // lumora serve [--port N]

}  // namespace lumora::cli
