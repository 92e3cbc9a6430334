// The table of commands the UI reaches the host by, and their permission identifiers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/command.hpp"

namespace lumora::host {

// Every command, sorted by name (byte order, as std::string compares).
const std::vector<Command>& command_table();
const Command* find_command(std::string_view name);

// "allow-" / "deny-" plus the name with "_" replaced by "-".
std::string allow_permission(std::string_view name);
std::string deny_permission(std::string_view name);

// The main window's capability: the permission identifiers it grants. It allows every command of
// the table; a transport refuses a command whose allow identifier is missing from it or whose deny
// identifier is present.
struct Capability {
    std::vector<std::string> permissions;
    bool allows(std::string_view command) const;
};
const Capability& main_window_capability();

}  // namespace lumora::host
