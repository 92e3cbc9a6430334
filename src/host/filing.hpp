// Filing a read PDF as a new item folder, so that a crash at any instant leaves the sheet either in
// the watch folder or as a complete item (PDF and record), and never both (item_work.hpp names the
// steps' files):
//   1. the item folder is made and locked; the sealed record is written beside it under a temporary
//      name and flushed;
//   2. the PDF is renamed into the folder without replacing anything; across volumes it is first
//      copied and flushed, its source renamed to a hidden name in the watch folder (which the station
//      no longer offers) and, once the copy is in place, deleted;
//   3. the record is renamed to stem + ".bkl": only now is the folder an item.
// A failure undoes what was done (the PDF back in the watch folder, no folder left behind); a crash
// is repaired by item_recovery when the stage is next listed.
#pragma once

#include <filesystem>
#include <string>

#include "base/result.hpp"
#include "host/station_settings.hpp"

namespace lumora::host {

struct Filing {
    std::filesystem::path pdf;    // in the watch folder
    std::filesystem::path stage;  // output / stage / window / format, which exists
    std::string stem;
    std::string sealed_record;
    OutputModes modes;
};

// The item folder. Messages: "item already exists: {stem}", "failed to create destination folder: {}",
// "failed to write result json: {}", "failed to copy pdf: {}", "failed to remove source pdf after copy: {}".
Result<std::filesystem::path> file_new_item(const Filing& filing);

}  // namespace lumora::host
