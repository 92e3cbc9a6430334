/*
 * Restarts the program by replacing the process image with execv, using arguments and a path held
 * in function-local statics. The launch values have to be stored before an update replaces the
 * file; without them a restart falls back to the path the system reports at that moment.
 */
#include "shell/process_restart.hpp"

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

namespace lumora::shell {
namespace {

std::vector<std::string>& launch_arguments() {
    static std::vector<std::string> arguments;
    return arguments;
}

// Taken at launch: once an update has replaced the file, /proc/self/exe names the old, deleted one.
std::string& launch_program() {
    static std::string program;
    return program;
}

}  // namespace

void remember_launch_arguments(std::vector<std::string> arguments) {
    launch_arguments() = std::move(arguments);
    launch_program() = running_program_path();
}

std::string running_program_path() {
    char buffer[PATH_MAX];
    // readlink writes no terminating zero, so the string is built from the returned length. An
    // empty result means the path is unknown.
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return "";
    return std::string(buffer, std::size_t(n));
}

Status restart_process() {
    const std::string program = launch_program().empty() ? running_program_path() : launch_program();
    if (program.empty()) return fail("failed to restart: cannot find the program file");
    // argv points into the strings of this copy, so it must not change once the pointers are
    // taken.
    std::vector<std::string> arguments = launch_arguments();
    if (arguments.empty()) arguments.push_back(program);
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    // execv returns only when it failed, so errno still holds its reason here.
    return fail("failed to restart: " + std::string(std::strerror(errno)));
}

}  // namespace lumora::shell
