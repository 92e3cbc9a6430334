// What a filing or a stage move leaves in an item folder while it works, and what the repair of an
// interrupted one (item_recovery.hpp) looks for. An item is complete, and listed, once its folder
// holds stem + ".bkl"; every step before that leaves the sheet where it was.
//
// Filing a PDF into a new item folder (filing.hpp):
//   stem.bkl.filing   the sealed record, written and flushed before the PDF is touched
//   filing-source     across volumes only: {"pdf": where the PDF was, "claimed": its hidden name}
//   filing-copy.part  across volumes only: the copy being made
//   stem.pdf          the PDF, renamed (or the finished copy)
//   stem.bkl          the record renamed last: the item is complete
//
// Moving an item folder to another stage on another volume (item_moves.hpp), in the new folder:
//   moving-from       the stage it comes from
//   stem.bkl.moving   the record's copy, renamed to stem.bkl last
// and in the old folder, once the copy is complete and flushed:
//   moved-to-STAGE    the record renamed away, so the old folder is no item any more
//
// Every name fits in a file name beside the longest stem (stem + "_masked.pdf").
#pragma once

#include <string>

namespace lumora::host {

inline constexpr const char* kFilingRecordEnding = ".bkl.filing";
inline constexpr const char* kFilingSource = "filing-source";
inline constexpr const char* kFilingCopy = "filing-copy.part";
inline constexpr const char* kMovingFrom = "moving-from";
inline constexpr const char* kMovingRecordEnding = ".bkl.moving";
inline constexpr const char* kMovedToPrefix = "moved-to-";

}  // namespace lumora::host
