// Moving files and folders within the scan folders (renames and the synced copy in
// posix_file_moves.cpp, the tree copy here). A rename is tried first; when it fails (for
// example because the two places lie on different volumes) the content is copied and the source
// deleted. Copied files are flushed to the disk before their source is deleted, so a power cut
// cannot lose both.
#pragma once

#include <filesystem>
#include <string>

#include <sys/types.h>

#include "base/result.hpp"

namespace lumora::host {

// rename(2); false with `error` set when it fails.
bool try_rename(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& error);

// rename(2) that never replaces: fails with EEXIST when `to` exists (renameat2 RENAME_NOREPLACE;
// on a file system without it, a check then a rename).
bool try_rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& error);

// Copies one file's bytes over `to` (replacing it; made with exactly `mode`) and flushes the copy to
// the disk. The error is the system's description.
Status copy_file_synced(const std::filesystem::path& from, const std::filesystem::path& to, mode_t mode);

// Copies the tree of folder `source` into `target` (created with its parents), replacing files of the
// same names; files and folders made get the station's output modes. Messages: "failed to read {}: {}", "failed to create {}: {}",
// "failed to read directory entry: {}", "failed to copy {}: {}". The first failure ends the copy and
// what was copied stays.
Status copy_tree(const std::filesystem::path& source, const std::filesystem::path& target);


}  // namespace lumora::host
