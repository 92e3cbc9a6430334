// The repair of what an interrupted filing or stage move left in an item folder (item_work.hpp),
// run when a stage is listed and a folder there has no record. Each such state is either finished
// (the item is complete, listed once) or undone (the sheet back where it was: the PDF in the watch
// folder, the item in its old stage), whichever keeps the sheet exactly once:
// - a filing whose PDF is in the folder is completed; one whose PDF is not is undone (a PDF hidden
//   in the watch folder for a copy gets its name back);
// - a move whose old folder still holds its record is undone (the partial copy removed); one whose
//   old folder gave its record up is completed and the old folder removed, from whichever of the
//   two stages is listed first.
// A folder whose lock is held (work in progress, in this process or another) is left alone, and so
// is anything else this host did not make.
#pragma once

#include <filesystem>
#include <string>

#include "base/result.hpp"

namespace lumora::host {

enum class ItemRepair {
    Complete,  // the folder is a complete item (now or already)
    Removed,   // the folder is gone: its sheet is elsewhere
    Left,      // nothing done: in progress, or not this host's work
};

// An empty folder is removed only once it is a minute old, since a filing makes its folder a moment
// before it locks it; a filing that finds an empty folder under its own name removes it at once.
enum class EmptyFolders { WhenOld, Always };

// `watch_folder`, when the caller knows it: a folder that holds nothing but its PDF (an older version
// stopped between moving the PDF and writing the record) and is a minute old gives the PDF back to
// the watch folder under its scanned name, to be read again; when the watch folder still holds that
// sheet (the older version's copy across volumes never finished), the folder's copy is dropped.
ItemRepair repair_item_folder(const std::filesystem::path& item, EmptyFolders empties = EmptyFolders::WhenOld,
                              const std::filesystem::path& watch_folder = {});

// Removes `folder` with its content, the file `last` at the very end: a removal that a crash cuts
// short leaves the name that tells the repair what the folder was. Error: the system's description.
Status remove_folder_last_of_all(const std::filesystem::path& folder, const std::string& last);

// output / stage / window / format / stem → output / `stage` / window / format / stem.
std::filesystem::path in_other_stage(const std::filesystem::path& item, const std::string& stage);

}  // namespace lumora::host
