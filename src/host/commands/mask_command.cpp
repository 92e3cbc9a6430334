#include "host/commands/mask_command.hpp"

#include <sys/stat.h>

#include "host/commands/scan_commands.hpp"
#include "host/station_settings.hpp"
#include "omr/mask/masked_copy.hpp"

namespace lumora::host {
namespace {

Answer mask_queue_item(const Args& args, CommandContext&) {
    if (auto checked = check_pdf_file(args.text("pdfPath")); !checked) return checked.failure();
    auto path = omr::mask_queue_item(args.text("pdfPath"), args.count("pagesToMask"), args.opt_count("totalSheets"),
                                     args.bcopy("bCopy"));
    if (!path) return path.failure();
    ::chmod(path->c_str(), station_output_modes().file);  // the station's mode for the output tree
    return nlohmann::ordered_json(*path);
}

}  // namespace

Command mask_queue_item_command() {
    return Command{"mask_queue_item",
                   {{"pdfPath", ArgType::Path},
                    {"pagesToMask", ArgType::Count},
                    {"totalSheets", ArgType::OptCount},
                    {"bCopy", ArgType::OptBCopy}},
                   RunsOn::Worker,
                   nullptr,
                   mask_queue_item};
}

}  // namespace lumora::host
