/*
 * Reads files whole and writes them so that new content is on the disk before the final name
 * points at it. replace_file fills a temporary file beside the target, flushes it and hands it to
 * rename_and_sync, which renames it and then flushes the folder; write_and_sync writes straight to
 * the path it is given. Of the readers, read_regular_file bounds the size and takes only regular
 * files, while read_whole_file does neither.
 */
#include "host/durable_file.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumora::host {
namespace {


// "a/b" gives "a", "/b" gives "/" and a bare "b" gives ".", so the result can always be opened as
// a folder.
std::string parent_folder(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Rounds down: a bound of 1572864 bytes reads "1 MiB".
std::string mebibytes(std::uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

Status write_all(int fd, std::string_view bytes) {
    // write may take fewer bytes than asked: if 4 of 10 go out, the next call starts at offset 4
    // with 6 left. A call interrupted by a signal is repeated from the same offset.
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return system_failure(errno);
        done += static_cast<std::size_t>(n);
    }
    return ok_status();
}

// Opens without blocking (a FIFO's open waits for a writer otherwise) and checks what was opened.
Result<int> open_regular(const std::string& path, std::uint64_t max_bytes, std::uint64_t& size) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return system_failure(errno);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        // Saved first, because close may overwrite errno.
        const int err = errno;
        ::close(fd);
        return system_failure(err);
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return S_ISDIR(info.st_mode) ? system_failure(EISDIR) : fail(ErrorKind::NotARegularFile, "not a regular file");
    }
    if (static_cast<std::uint64_t>(info.st_size) > max_bytes) {
        ::close(fd);
        return fail("larger than " + mebibytes(max_bytes));
    }
    size = static_cast<std::uint64_t>(info.st_size);
    return fd;
}

}  // namespace

Result<std::string> read_regular_file(const std::string& path, std::uint64_t max_bytes) {
    std::uint64_t size = 0;
    auto opened = open_regular(path, max_bytes, size);
    if (!opened) return opened.failure();
    FileDescriptor fd(*opened);
    std::string bytes;
    // The size seen at opening only sets the reservation; the loop reads until the file ends,
    // whatever its length has become.
    bytes.reserve(static_cast<std::size_t>(size));
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return system_failure(errno);
        if (n == 0) break;
        // A file that grows while it is read still stops at the bound.
        if (bytes.size() + static_cast<std::size_t>(n) > max_bytes) return fail("larger than " + mebibytes(max_bytes));
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

Status refuse_irregular_file(const std::string& path, std::uint64_t max_bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return ok_status();
    struct stat info {};
    const bool known = ::fstat(fd, &info) == 0;
    ::close(fd);
    // What cannot be opened or is a folder, the reader reports in its own words, as before.
    if (!known || S_ISDIR(info.st_mode)) return ok_status();
    if (!S_ISREG(info.st_mode)) return fail(ErrorKind::NotARegularFile, "not a regular file");
    if (static_cast<std::uint64_t>(info.st_size) > max_bytes) return fail("larger than " + mebibytes(max_bytes));
    return ok_status();
}

Status replace_file(const std::string& path, std::string_view bytes) {
    const std::string folder = parent_folder(path);
    const auto slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // The temporary file shares the target's folder, since a rename cannot cross volumes. mkstemp
    // writes the name it chose over the X's in this string, and the rename and unlink below rely
    // on that.
    std::string temporary = folder + "/." + name + ".XXXXXX";
    FileDescriptor fd(::mkstemp(temporary.data()));  // O_EXCL: never an existing file or link
    if (fd.get() < 0) return system_failure(errno);
    auto written = write_all(fd.get(), bytes);
    // mkstemp makes the file with mode 0600, so the final mode is set before the file takes its
    // real name. Each step runs only while written holds success, so the first error is the one
    // returned.
    if (written && ::fchmod(fd.get(), 0644) != 0) written = system_failure(errno);
    if (written && ::fsync(fd.get()) != 0) written = system_failure(errno);
    if (written && fd.close() != 0) written = system_failure(errno);
    if (written) written = rename_and_sync(temporary, path);
    if (!written) ::unlink(temporary.c_str());
    return written;
}

Result<std::string> read_whole_file(const std::string& path) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return system_failure(errno);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return system_failure(errno);
    std::string bytes;
    if (S_ISREG(info.st_mode)) bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return system_failure(errno);
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

Status write_and_sync(const std::string& path, std::string_view bytes, mode_t mode) {
    FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
    if (fd.get() < 0) return system_failure(errno);
    // open applies the mode only to a file it creates, and then less the umask; this sets it
    // exactly in both cases.
    if (::fchmod(fd.get(), mode) != 0) return system_failure(errno);
    if (auto written = write_all(fd.get(), bytes); !written) return written;
    if (::fsync(fd.get()) != 0) return system_failure(errno);
    if (fd.close() != 0) return system_failure(errno);
    return ok_status();
}

Status sync_parent_folder(const std::string& path) {
    FileDescriptor fd(::open(parent_folder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) return system_failure(errno);
    if (::fsync(fd.get()) != 0) return system_failure(errno);
    return ok_status();
}

// The content of `from` must already be flushed, or a power cut could leave the new name on
// incomplete data. A failure may also come from the folder flush, when `to` already names the new
// file.
Status rename_and_sync(const std::string& from, const std::string& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0) return system_failure(errno);
    return sync_parent_folder(to);
}

}  // namespace lumora::host
