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

// `key` set to `value`, and with `fields` every member of it too, in one write of the record: a
// caller that keeps several keys at one step has them all on disk or none. `key` wins over a member
// of `fields` of the same name.
Answer write_json_field(const Args& args, CommandContext&) {
    std::vector<std::pair<std::string, std::string>> fields{{args.text("key"), args.text("value")}};
    if (const auto& more = args.opt_text_map("fields")) fields.insert(fields.end(), more->begin(), more->end());
    return null_or_error(set_record_fields(args.text("path"), fields));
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
                   {{"path", ArgType::Path},
                    {"key", ArgType::Text},
                    {"value", ArgType::Text},
                    {"fields", ArgType::OptTextMap}},
                   RunsOn::Worker,
                   nullptr,
                   write_json_field};
}

}  // namespace lumora::host
