// File writes that survive a crash or power cut: data is flushed to the disk before it is renamed
// into place, and the folder is flushed after the rename, so that a record is always either its old
// or its new version. Errors carry the system's description only; callers add what failed.
#pragma once

#include <string>
#include <string_view>

#include "omr/result.hpp"

namespace lumora::host {

// The whole content of a file.
Result<std::string> read_whole_file(const std::string& path);

// Creates or truncates `path`, writes `bytes` and flushes them to the disk before closing.
Status write_and_sync(const std::string& path, std::string_view bytes);

// Flushes the folder holding `path`, so that a newly created or renamed entry survives a power cut.
Status sync_parent_folder(const std::string& path);

// Renames `from` over `to` (replacing it atomically) and flushes the folder of `to`.
Status rename_and_sync(const std::string& from, const std::string& to);

}  // namespace lumora::host
