// The bridge's message parsing, and the arguments of the command a message names.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "host/args.hpp"
#include "host/command_table.hpp"
#include "shell/bridge.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumora;
    auto parsed = shell::parse_call(std::string_view(reinterpret_cast<const char*>(data), size));
    auto* call = std::get_if<shell::BridgeCall>(&parsed);
    if (!call) return 0;
    for (const host::Command& command : host::command_table()) {
        if (command.name == call->name) (void)host::take_args(command.name, command.args, call->args);
    }
    return 0;
}
