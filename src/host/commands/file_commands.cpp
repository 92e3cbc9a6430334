#include "host/commands/file_commands.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "host/base64.hpp"
#include "host/paths.hpp"

namespace lumora::host {
namespace {

namespace fs = std::filesystem;

// The system's description of the last failed call, without the "errno" decoration.
std::string system_error(int err) { return std::strerror(err); }

Answer read_file_base64(const Args& args, CommandContext&) {
    const std::string& path = args.text("path");
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail("failed to read " + path + ": " + system_error(errno));
    std::error_code ec;
    if (fs::is_directory(path, ec)) return fail("failed to read " + path + ": " + system_error(EISDIR));
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return fail("failed to read " + path + ": " + system_error(errno));
    return nlohmann::ordered_json(base64_encode(bytes));
}

Status check_export_path(const Args& args) {
    const std::string& path = args.text("path");
    if (!is_absolute_path(path)) return fail("export path must be absolute");
    const auto ext = path_extension(path);
    if (!ext || !(equals_ignoring_ascii_case(*ext, "csv") || equals_ignoring_ascii_case(*ext, "txt"))) {
        return fail("exports can only be written as .csv or .txt");
    }
    std::error_code ec;
    if (fs::is_directory(path, ec)) return fail("export path is a folder");
    return ok_status();
}

Answer write_text_file(const Args& args, CommandContext&) {
    const std::string& path = args.text("path");
    const std::string& contents = args.text("contents");
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return fail("failed to write file: " + system_error(errno));
    const bool written = std::fwrite(contents.data(), 1, contents.size(), file) == contents.size();
    const int write_errno = errno;
    const bool closed = std::fclose(file) == 0;
    if (!written) return fail("failed to write file: " + system_error(write_errno));
    if (!closed) return fail("failed to write file: " + system_error(errno));
    return nlohmann::ordered_json(nullptr);
}

}  // namespace

Command read_file_base64_command() {
    return Command{"read_file_base64", {{"path", ArgType::Text}}, RunsOn::Worker, nullptr, read_file_base64};
}

Command write_text_file_command() {
    return Command{"write_text_file",
                   {{"path", ArgType::Text}, {"contents", ArgType::Text}},
                   RunsOn::Worker,
                   check_export_path,
                   write_text_file};
}

}  // namespace lumora::host
