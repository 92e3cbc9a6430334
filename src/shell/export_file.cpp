/*
 * Refuses unsuitable paths and undecodable text one by one, then hands the decoded bytes to a
 * single whole-file replacement.
 */
#include "shell/export_file.hpp"

#include <filesystem>
#include <string_view>

#include "base/durable_file.hpp"
#include "host/base64.hpp"
#include "host/paths.hpp"

namespace lumora::shell {

Status write_export_file(const std::string& path, const std::string& base64) {
    if (!host::is_absolute_path(path)) return fail("export path must be absolute");
    const auto ext = host::path_extension(path);
    // A path without an extension is refused like a wrong one: "report" and "report.csv" fail,
    // "Report.XLSX" passes.
    if (!ext || !host::equals_ignoring_ascii_case(*ext, "xlsx")) return fail("workbook exports can only be written as .xlsx");
    // With an error code this query does not throw; a target that doesn't exist yet simply isn't a
    // folder.
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return fail("export path is a folder");
    const auto bytes = host::base64_decode_strict(base64);
    if (!bytes) return fail("export contents are not valid base64");
    // A new file renamed over the target: a link placed at the target is replaced, never followed.
    const std::string_view view(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (auto written = replace_file(path, view); !written) return prefixed("failed to write file: ", written.failure());
    return ok_status();
}

}  // namespace lumora::shell
