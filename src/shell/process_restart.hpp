// Starting the program again in place (after an update): the same file path, the same arguments.
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"

namespace lumora::shell {

// Remembers the arguments the process was started with (argv[0] first); called first thing in main.
void remember_launch_arguments(std::vector<std::string> arguments);

// Replaces the running process with a new start of the installed program; returns only on failure.
Status restart_process();

// The path of the running program's file.
std::string running_program_path();

}  // namespace lumora::shell
