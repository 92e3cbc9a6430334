/*
 * Makes output folders, locks them and flushes their entries to disk. A tree is made by walking up
 * to the nearest existing folder, then creating the missing ones downwards one at a time. A lock
 * lives as long as the open descriptor its object owns, and a move hands that descriptor on. Where
 * a descriptor is closed on an error path, errno is saved first, since close may overwrite it.
 */
#include "host/output_files.hpp"

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumora::host {
namespace fs = std::filesystem;

// When mkdir fails, chmod is not reached, so a folder that already exists keeps its mode. When
// chmod fails, the new folder remains although an error is returned.
Status make_output_folder(const fs::path& path, mode_t mode, int& error_number) {
    error_number = 0;
    if (::mkdir(path.c_str(), mode) != 0 || ::chmod(path.c_str(), mode) != 0) {
        error_number = errno;
        return system_failure(error_number);
    }
    return ok_status();
}

Status make_output_folders(const fs::path& path, mode_t mode) {
    // The missing folders, deepest first; then made from the top down.
    std::vector<fs::path> missing;
    // For /out/a/b with just /out present, `missing` becomes /out/a/b, /out/a and is made in
    // reverse. A relative path ends the walk at its empty parent.
    for (fs::path at = path; !at.empty(); at = at.parent_path()) {
        struct stat info {};
        if (::stat(at.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode)) return system_failure(ENOTDIR);
            break;
        }
        if (errno != ENOENT) return system_failure(errno);
        missing.push_back(at);
        // The root is its own parent; without this the walk would not end.
        if (at == at.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        int error_number = 0;
        // EEXIST means someone else made the folder since the walk, which serves as well.
        if (auto made = make_output_folder(*it, mode, error_number); !made && error_number != EEXIST) return made;
    }
    return ok_status();
}

Result<FolderLock> FolderLock::take(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return system_failure(errno);
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        const int error_number = errno;
        ::close(fd);
        return system_failure(error_number);
    }
    return FolderLock(fd);
}

std::optional<FolderLock> FolderLock::try_take(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    return FolderLock(fd);
}

FolderLock::~FolderLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

// Asks the descriptor, not the path: a new folder under the old name does not count, while a
// folder that was merely moved still does.
bool FolderLock::folder_still_there() const {
    struct stat info {};
    return ::fstat(fd_, &info) == 0 && info.st_nlink > 0;
}

Status sync_folder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return system_failure(errno);
    const bool synced = ::fsync(fd) == 0;
    const int error_number = errno;
    ::close(fd);
    if (!synced) return system_failure(error_number);
    return ok_status();
}

}  // namespace lumora::host
