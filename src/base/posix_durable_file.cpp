/*
 * Reads files whole and replaces them through a flushed temporary, on plain POSIX calls. The
 * readers share one loop and differ in what they check before it. Replacing runs in a fixed order:
 * fill the temporary, set its mode, flush, close, rename, then flush the folder. Failures come
 * back as a Status or Result made from errno, which is therefore read before another system call
 * can change it.
 */
#include "base/durable_file.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumora {
namespace {

// "a.txt" gives ".", "/a.txt" gives "/" and "/x/a.txt" gives "/x". The result can always be opened
// as a folder name, which an empty string could not.
std::string parent_folder(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The shift rounds down to whole mebibytes: 16777216 gives "16 MiB", and a bound under 1 MiB would
// read as "0 MiB".
std::string mebibytes(std::uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

// Reads `fd` to its end (`expected` bytes are room made beforehand); with a bound, a file that grows
// past it while it is read fails with "larger than N MiB".
Result<std::string> read_to_end(int fd, std::uint64_t expected, std::optional<std::uint64_t> max_bytes) {
    std::string bytes;
    // Only a hint that saves reallocations; the end of the file is where read answers 0, whatever
    // size was expected.
    bytes.reserve(static_cast<std::size_t>(expected));
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return system_failure(errno);
        if (n == 0) return bytes;
        // Tested before appending, so the string never grows past the bound; a file of exactly the
        // bound passes.
        if (max_bytes && bytes.size() + static_cast<std::size_t>(n) > *max_bytes) return fail("larger than " + mebibytes(*max_bytes));
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

// Opens without blocking (a FIFO's open waits for a writer otherwise) and checks what was opened.
Result<int> open_regular(const std::string& path, std::uint64_t max_bytes, std::uint64_t& size) {
    // O_NOCTTY keeps a terminal device opened by this path from becoming the controlling terminal.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return system_failure(errno);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        // close may overwrite errno, so the value from fstat is kept first.
        const int err = errno;
        ::close(fd);
        return system_failure(err);
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        // A folder can be opened read-only, so it gets this far and is reported here as the
        // system's read would report it.
        return S_ISDIR(info.st_mode) ? system_failure(EISDIR) : fail(ErrorKind::NotARegularFile, "not a regular file");
    }
    if (static_cast<std::uint64_t>(info.st_size) > max_bytes) {
        ::close(fd);
        return fail("larger than " + mebibytes(max_bytes));
    }
    size = static_cast<std::uint64_t>(info.st_size);
    // On success the caller owns the descriptor and `size` is set; on every failure the descriptor
    // is already closed and `size` is untouched.
    return fd;
}

}  // namespace

Result<std::string> read_regular_file(const std::string& path, std::uint64_t max_bytes) {
    std::uint64_t size = 0;
    auto opened = open_regular(path, max_bytes, size);
    if (!opened) return opened.failure();
    FileDescriptor fd(*opened);
    return read_to_end(fd.get(), size, max_bytes);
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

// A write may take only part of the bytes: if 60 of 100 are taken, the next call starts at offset
// 60. Empty input makes no call and succeeds.
Status write_all(int fd, std::string_view bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return system_failure(errno);
        done += static_cast<std::size_t>(n);
    }
    return ok_status();
}

Status replace_file_with(const std::string& path, mode_t mode, const std::function<Status(int fd)>& fill,
                         std::string temporary) {
    if (temporary.empty()) {
        const auto slash = path.find_last_of('/');
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        temporary = parent_folder(path) + "/." + name + ".XXXXXX";
    }
    // The six X's may be followed by a suffix (".XXXXXX.tmp").
    const auto random_part = temporary.rfind("XXXXXX");
    // mkstemps wants the length of what follows the X's: ".a.XXXXXX.tmp" has 13 characters with
    // the X's at 3, so 13 - 3 - 6 = 4.
    const int suffix = random_part == std::string::npos ? 0 : int(temporary.size() - random_part - 6);
    // mkstemps writes the chosen name back into `temporary`, which the rename and the unlink below
    // then use.
    FileDescriptor fd(::mkstemps(temporary.data(), suffix));  // O_EXCL: never an existing file or link
    if (fd.get() < 0) return system_failure(errno);
    auto written = fill(fd.get());
    // Each step runs only while `written` is still good, so the first error is the one returned.
    // The mode is set here because mkstemps creates the file as 0600.
    if (written && ::fchmod(fd.get(), mode) != 0) written = system_failure(errno);
    if (written && ::fsync(fd.get()) != 0) written = system_failure(errno);
    // Closed before the rename so that a late write error still stops it.
    if (written && fd.close() != 0) written = system_failure(errno);
    if (written) written = rename_and_sync(temporary, path);
    if (!written) ::unlink(temporary.c_str());
    return written;
}

Status replace_file(const std::string& path, std::string_view bytes) {
    return replace_file_with(path, 0644, [bytes](int fd) { return write_all(fd, bytes); });
}

Result<std::string> read_whole_file(const std::string& path) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return system_failure(errno);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return system_failure(errno);
    // A size is only taken from a regular file; for others it says nothing about how much will be
    // read.
    return read_to_end(fd.get(), S_ISREG(info.st_mode) ? std::uint64_t(info.st_size) : 0, std::nullopt);
}

// Truncates in place, so unlike replace_file the old content is gone once the open succeeds.
Status write_and_sync(const std::string& path, std::string_view bytes, mode_t mode) {
    FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
    if (fd.get() < 0) return system_failure(errno);
    // The mode given to open applies only to a new file and is cut by the umask; this sets it in
    // both cases.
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

// A rename works only within one file system, which is why replace_file_with by default puts its
// temporary beside the target.
Status rename_and_sync(const std::string& from, const std::string& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0) return system_failure(errno);
    return sync_parent_folder(to);
}

}  // namespace lumora
