#include "host/commands/record_commands.hpp"

#include "host/record_file.hpp"

namespace lumora::host {
namespace {

using nlohmann::ordered_json;

Answer null_or_error(const Status& status) {
    if (!status) return status.failure();
    return ordered_json(nullptr);
}

Answer read_json(const Args& args, CommandContext&) {
    auto text = read_record_file(args.text("path"));
    if (!text) return text.failure();
    return ordered_json(std::move(text).value());
}

Answer write_json(const Args& args, CommandContext&) {
    // The text is sealed exactly as given: the UI owns the record's content.
    return null_or_error(replace_record_file(args.text("path"), args.text("json")));
}

Answer write_json_field(const Args& args, CommandContext&) {
    return null_or_error(set_record_field(args.text("path"), args.text("key"), args.text("value")));
}

}  // namespace

Command read_json_command() {
    return Command{"read_json", {{"path", ArgType::Path}}, RunsOn::Worker, nullptr, read_json};
}

Command write_json_command() {
    return Command{"write_json", {{"path", ArgType::Path}, {"json", ArgType::Text}}, RunsOn::Worker, nullptr,
                   write_json};
}

Command write_json_field_command() {
    return Command{"write_json_field",
                   {{"path", ArgType::Path}, {"key", ArgType::Text}, {"value", ArgType::Text}},
                   RunsOn::Worker,
                   nullptr,
                   write_json_field};
}

}  // namespace lumora::host
