// Folder listings on POSIX: readdir, and each entry's time by fstatat relative to the open folder.
#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "host/folder_listing.hpp"

namespace lumora::host {

// Owns the open directory stream. `dir` stays null when opendir fails, and the destructor then has
// nothing to close.
struct FolderListing::Handle {
    DIR* dir = nullptr;
    ~Handle() {
        if (dir) ::closedir(dir);
    }
};

FolderListing::FolderListing(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
// Defaulted here, where Handle is complete, because destroying the unique_ptr needs its
// destructor.
FolderListing::~FolderListing() = default;
FolderListing::FolderListing(FolderListing&&) noexcept = default;
FolderListing& FolderListing::operator=(FolderListing&&) noexcept = default;

Result<FolderListing> FolderListing::open(const std::string& folder) {
    auto handle = std::make_unique<Handle>();
    handle->dir = ::opendir(folder.c_str());
    if (!handle->dir) return system_failure(errno);
    return FolderListing(std::move(handle));
}

Result<std::optional<EntryTime>> FolderListing::next(const std::function<bool(std::string_view name)>& wanted) {
    for (;;) {
        // readdir returns null both at the end and on an error; errno alone tells them apart, so
        // it is cleared before each call.
        errno = 0;
        const dirent* entry = ::readdir(handle_->dir);
        if (!entry) {
            if (errno != 0) return system_failure(errno);
            return std::optional<EntryTime>();
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == ".." || !wanted(name)) continue;
        struct stat info {};
        // A link is reported with its own time, not its target's.
        if (::fstatat(::dirfd(handle_->dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue;  // taken away since the listing saw it
            return system_failure(errno);
        }
        // The name is copied because the next readdir may overwrite the entry. The time is in
        // nanoseconds: 5 s and 7 ns give 5'000'000'007.
        return std::optional<EntryTime>(
            EntryTime{std::string(name), std::int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec});
    }
}

}  // namespace lumora::host
