// Files and folders of the output tree, made with the station's modes (station_settings.hpp) whatever
// the umask, and the lock that marks an item folder as being worked on. On POSIX (mkdir, chmod, flock):
// posix_output_files.cpp.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <sys/types.h>

#include "base/result.hpp"

namespace lumora::host {

// Creates `path` and every missing parent with `mode` (set exactly: the umask only narrows what
// mkdir gives). Folders that exist are left as they are. The error is the system's description.
Status make_output_folders(const std::filesystem::path& path, mode_t mode);

// Creates the one folder `path` with exactly `mode`. The error carries errno (EEXIST when taken).
Status make_output_folder(const std::filesystem::path& path, mode_t mode, int& error_number);

// An exclusive lock (flock) on a folder, held while an item folder is being filed or moved so that
// the repair of interrupted work (item_recovery.hpp) leaves it alone. The system releases it when the
// process ends, however it ends: a folder whose lock can be taken is not being worked on.
class FolderLock {
public:
    // Waits for the lock. Error: the system's description.
    static Result<FolderLock> take(const std::filesystem::path& folder);
    // The lock when no one holds it; none when someone does or the folder cannot be opened.
    static std::optional<FolderLock> try_take(const std::filesystem::path& folder);

    FolderLock(FolderLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FolderLock& operator=(FolderLock&&) = delete;
    FolderLock(const FolderLock&) = delete;
    ~FolderLock();

    // False when the folder was removed after it was opened (by a repair that took the lock first).
    bool folder_still_there() const;

private:
    explicit FolderLock(int fd) : fd_(fd) {}
    int fd_;
};

// Flushes folder `folder` itself (its entries) to the disk; errors are ignored by callers that have
// nothing better to do than carry on.
Status sync_folder(const std::filesystem::path& folder);

}  // namespace lumora::host
