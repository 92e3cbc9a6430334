// Moving an item folder to another stage so that a crash at any instant leaves it listed in exactly
// one of the two (item_work.hpp names the files). On one volume it is one rename. Across volumes:
//   1. the new folder is made and locked, noted with the stage it comes from, and the old folder's
//      files are copied into it (the record as stem + ".bkl.moving") and flushed;
//   2. the old folder's record is renamed to "moved-to-STAGE": the old folder is no item any more;
//   3. the copy's record takes its name: the new folder is the item; the old folder is removed.
// item_recovery finishes or undoes a move a crash interrupted when either stage is next listed.
#pragma once

#include <filesystem>
#include <string>

#include "base/result.hpp"
#include "host/station_settings.hpp"

namespace lumora::host {

// A folder without its record (no item, or one being filed or moved) is not moved: "failed to read
// {record}: No such file or directory".
// Messages: "item already exists: {stem}" (the new stage holds an item of that name), and those of
// the copy: "failed to read {}: {}", "failed to create {}: {}", "failed to read directory entry: {}",
// "failed to copy {}: {}", "failed to remove source folder after copy: {}".
Status move_item_folder(const std::filesystem::path& source, const std::filesystem::path& target,
                        const std::string& to_stage, const OutputModes& modes);

}  // namespace lumora::host
