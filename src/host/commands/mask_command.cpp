#include "host/commands/mask_command.hpp"

#include <cerrno>
#include <cstdint>
#include <system_error>

#include <sys/stat.h>

#include "host/commands/scan_commands.hpp"
#include "host/station_settings.hpp"
#include "omr/mask/masked_copy.hpp"

namespace lumora::host {
namespace {

// The byte count of a file (what an upload of it announces and sends).
Result<std::uint64_t> file_size(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return fail("failed to read " + path + ": " + std::error_code(errno, std::generic_category()).message());
    return static_cast<std::uint64_t>(info.st_size);
}

// The masked copy's path; with `sizes`, {path, size, sourceSize}: the byte counts of the masked copy
// and of the item's PDF, which the upload announces before sending them (one call less per copy).
Answer mask_queue_item(const Args& args, CommandContext&) {
    const std::string& pdf = args.text("pdfPath");
    if (auto checked = check_pdf_file(pdf); !checked) return checked.failure();
    auto path = omr::mask_queue_item(pdf, args.count("pagesToMask"), args.opt_count("totalSheets"), args.bcopy("bCopy"));
    if (!path) return path.failure();
    ::chmod(path->c_str(), station_output_modes().file);  // the station's mode for the output tree
    if (!args.opt_boolean("sizes")) return nlohmann::ordered_json(*path);
    auto size = file_size(*path);
    if (!size) return size.failure();
    auto source_size = file_size(pdf);
    if (!source_size) return source_size.failure();
    nlohmann::ordered_json answer;
    answer["path"] = *path;
    answer["size"] = *size;
    answer["sourceSize"] = *source_size;
    return answer;
}

}  // namespace

Command mask_queue_item_command() {
    return Command{"mask_queue_item",
                   {{"pdfPath", ArgType::Path},
                    {"pagesToMask", ArgType::Count},
                    {"totalSheets", ArgType::OptCount},
                    {"bCopy", ArgType::OptBCopy},
                    {"sizes", ArgType::OptBool}},
                   RunsOn::Worker,
                   nullptr,
                   mask_queue_item};
}

}  // namespace lumora::host
