#include "host/commands/watch_commands.hpp"

#include <filesystem>
#include <optional>

#include "host/folder_watcher.hpp"

namespace lumora::host {
namespace {

using nlohmann::ordered_json;

const char kPoisoned[] = "folder watcher lock poisoned";

// A folder argument is watched only when it is given and names an existing folder (links followed).
std::optional<std::string> existing_folder(const std::optional<std::string>& folder) {
    std::error_code ec;
    if (!folder || !std::filesystem::is_directory(*folder, ec)) return std::nullopt;
    return folder;
}

Answer watch_scan_folders(const Args& args, CommandContext& ctx) {
    auto slot = ctx.state.folder_watcher.lock();
    if (!slot) return fail(kPoisoned);
    slot->operator*().reset();  // the old watcher stops here; the slot stays empty if a step below fails

    const auto input = existing_folder(args.opt_text("inputFolder"));
    const auto output = existing_folder(args.opt_text("outputFolder"));
    EventSink& events = ctx.events;
    // Runs on the watcher's thread, once per batch; touches nothing shared but the event sink.
    auto on_batch = [input, output, &events](const std::vector<std::string>& paths) {
        bool in_input = false, in_output = false;
        for (const auto& path : paths) {
            in_input = in_input || (input && path_lies_in(path, *input));
            in_output = in_output || (output && path_lies_in(path, *output));
        }
        if (!in_input && !in_output) return;
        ordered_json payload;
        payload["input"] = in_input;
        payload["output"] = in_output;
        events.emit("scan-folders-changed", payload);
    };
    auto watcher = FolderWatcher::start(on_batch);
    if (!watcher) return prefixed("failed to start folder watcher: ", watcher.failure());

    ordered_json answer;
    answer["input"] = input && (*watcher)->watch(*input, false);
    answer["output"] = output && (*watcher)->watch(*output, true);
    slot->operator*() = std::move(watcher).value();
    return answer;
}

Answer unwatch_scan_folders(const Args&, CommandContext& ctx) {
    auto slot = ctx.state.folder_watcher.lock();
    if (!slot) return fail(kPoisoned);
    slot->operator*().reset();
    return ordered_json(nullptr);
}

}  // namespace

Command watch_scan_folders_command() {
    return Command{"watch_scan_folders",
                   {{"inputFolder", ArgType::OptPath}, {"outputFolder", ArgType::OptPath}},
                   RunsOn::Main,
                   nullptr,
                   watch_scan_folders};
}

Command unwatch_scan_folders_command() {
    return Command{"unwatch_scan_folders", {}, RunsOn::Main, nullptr, unwatch_scan_folders};
}

}  // namespace lumora::host
