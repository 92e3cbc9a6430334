// The moves of file_moves.hpp that stand on POSIX: rename(2), renameat2 without replacing, and a
// copy flushed to the disk.
#include <cerrno>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/file_moves.hpp"

namespace lumora::host {
namespace fs = std::filesystem;

// Replaces a file that already stands at `to`, in one step. `error` is written on failure alone,
// so a caller reads it after false; a move between file systems ends here with EXDEV.
bool try_rename(const fs::path& from, const fs::path& to, std::error_code& error) {
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    error = std::error_code(errno, std::generic_category());
    return false;
}

bool try_rename_no_replace(const fs::path& from, const fs::path& to, std::error_code& error) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    // The file system (EINVAL) or the kernel (ENOSYS) may not know the flag, so the target is
    // looked up first. lstat counts even a dangling link as taken.
    if (errno == EINVAL || errno == ENOSYS) {
        struct stat info {};
        if (::lstat(to.c_str(), &info) == 0) {
            error = std::make_error_code(std::errc::file_exists);
            return false;
        }
        return try_rename(from, to, error);
    }
    error = std::error_code(errno, std::generic_category());
    return false;
}

// A failed copy leaves `to` behind, possibly cut short; removing it is up to the caller.
Status copy_file_synced(const fs::path& from, const fs::path& to, mode_t mode) {
    // A plain read/write loop rather than fs::copy_file: its in-kernel copy reports a full disk as
    // an input/output error, and the user should read the real cause.
    const auto system_error = [] { return system_failure(errno); };
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return system_error();
    struct stat info {};
    // Opening a folder for reading succeeds, so it is refused here, before `to` is truncated.
    // `info` starts zeroed: when fstat fails, S_ISDIR is false and fstat's errno survives.
    if (::fstat(in, &info) != 0 || S_ISDIR(info.st_mode)) {
        if (S_ISDIR(info.st_mode)) errno = EISDIR;
        const auto error = system_error();
        ::close(in);
        return error;
    }
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (out < 0) {
        const auto error = system_error();
        ::close(in);
        return error;
    }
    Status status = ok_status();
    // The umask narrows the mode given to open, and an existing file keeps its old one.
    if (::fchmod(out, mode) != 0) status = system_error();
    std::vector<char> buffer(1 << 20);
    while (status) {
        ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) { status = system_error(); break; }
        if (n == 0) break;
        // A write may take less than asked: with n = 1000 and w = 600, the next pass writes 400
        // bytes from offset 600.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer.data() + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) { status = system_error(); break; }
            done += w;
        }
        if (!status) break;
    }
    // Later steps report their error only while the status is good, so the first cause is kept.
    if (status && ::fsync(out) != 0) status = system_error();
    if (::close(out) != 0 && status) status = system_error();
    ::close(in);
    return status;
}

}  // namespace lumora::host
