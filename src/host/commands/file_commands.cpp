/*
 * Reads one file into a Base64 answer and writes one text file for export. Both bodies run on the
 * worker pool; the write has its path checked in the task first, so a refused export never reaches
 * the body.
 */
#include "host/commands/file_commands.hpp"

#include <filesystem>

#include "base/durable_file.hpp"
#include "host/base64.hpp"
#include "host/paths.hpp"

namespace lumora::host {
namespace {

namespace fs = std::filesystem;

// The answer is a single JSON string about a third longer than the file, as 3 bytes become 4
// characters; hence the size limit passed to the read.
Answer read_file_base64(const Args& args, CommandContext&) {
    const std::string& path = args.text("path");
    auto bytes = read_regular_file(path, kMaxInputFileBytes);
    if (!bytes) return prefixed("failed to read " + path + ": ", bytes.failure());
    return nlohmann::ordered_json(base64_encode(*bytes));
}

Status check_export_path(const Args& args) {
    const std::string& path = args.text("path");
    if (!is_absolute_path(path)) return fail("export path must be absolute");
    const auto ext = path_extension(path);
    if (!ext || !(equals_ignoring_ascii_case(*ext, "csv") || equals_ignoring_ascii_case(*ext, "txt"))) {
        return fail("exports can only be written as .csv or .txt");
    }
    std::error_code ec;
    // A target that does not exist yet gives false here and passes, as does one whose type cannot
    // be determined; the write then reports its own error.
    if (fs::is_directory(path, ec)) return fail("export path is a folder");
    return ok_status();
}

Answer write_text_file(const Args& args, CommandContext&) {
    // A new file renamed over the target: a link placed at the target is replaced, never followed.
    if (auto written = replace_file(args.text("path"), args.text("contents")); !written) {
        return prefixed("failed to write file: ", written.failure());
    }
    return nlohmann::ordered_json(nullptr);
}

}  // namespace

Command read_file_base64_command() {
    return Command{"read_file_base64", {{"path", ArgType::Path}}, RunsOn::Worker, nullptr, read_file_base64};
}

Command write_text_file_command() {
    return Command{"write_text_file",
                   {{"path", ArgType::Path}, {"contents", ArgType::Text}},
                   RunsOn::Worker,
                   check_export_path,
                   write_text_file};
}

}  // namespace lumora::host
