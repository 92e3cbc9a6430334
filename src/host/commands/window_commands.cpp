#include "host/commands/window_commands.hpp"

namespace lumora::host {
namespace {

Answer set_window_theme(const Args& args, CommandContext& ctx) {
    if (!ctx.window) return fail(kNotAWindowMessage);
    // The window sets its native theme (ignoring a failure there), then the background colour of
    // the window and of its web view; the first background failure is the answer.
    if (auto set = ctx.window->set_theme(args.boolean("dark")); !set) return set.failure();
    return nlohmann::ordered_json(nullptr);
}

}  // namespace

Command set_window_theme_command() {
    return Command{"set_window_theme", {{"dark", ArgType::Bool}}, RunsOn::Main, nullptr, set_window_theme};
}

}  // namespace lumora::host
