#include "host/file_moves.hpp"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

#include "host/scan_folders.hpp"

namespace lumora::host {
namespace fs = std::filesystem;

bool try_rename(const fs::path& from, const fs::path& to, std::error_code& error) {
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    error = std::error_code(errno, std::generic_category());
    return false;
}

Status copy_file_synced(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec) return fail(ec.message());
    const int fd = ::open(to.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(std::error_code(errno, std::generic_category()).message());
    const bool synced = ::fsync(fd) == 0;
    const int sync_errno = errno;
    ::close(fd);
    if (!synced) return fail(std::error_code(sync_errno, std::generic_category()).message());
    return ok_status();
}

Status copy_tree(const fs::path& source, const fs::path& target) {
    std::error_code ec;
    // The source is opened before the target is created, so that a source that does not exist
    // fails the copy without leaving an empty folder behind at the target.
    fs::directory_iterator entries(source, ec);
    if (ec) return fail("failed to read " + path_text(source) + ": " + ec.message());
    fs::create_directories(target, ec);
    if (ec) return fail("failed to create " + path_text(target) + ": " + ec.message());
    for (auto it = fs::begin(entries); it != fs::end(entries); it.increment(ec)) {
        if (ec) break;
        const fs::directory_entry& entry = *it;
        const fs::path to = target / entry.path().filename();
        std::error_code type_ec;
        const bool is_folder = entry.is_directory(type_ec) && !entry.is_symlink(type_ec);
        if (is_folder) {
            if (auto copied = copy_tree(entry.path(), to); !copied) return copied;
        } else if (auto copied = copy_file_synced(entry.path(), to); !copied) {
            return fail("failed to copy " + path_text(entry.path()) + ": " + copied.error());
        }
    }
    if (ec) return fail("failed to read directory entry: " + ec.message());
    return ok_status();
}

Status move_folder(const fs::path& source, const fs::path& target) {
    std::error_code ec;
    if (try_rename(source, target, ec)) return ok_status();
    if (auto copied = copy_tree(source, target); !copied) return copied;
    fs::remove_all(source, ec);
    if (ec) return fail("failed to remove source folder after copy: " + ec.message());
    return ok_status();
}

}  // namespace lumora::host
