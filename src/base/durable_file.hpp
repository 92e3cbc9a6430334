// File writes that survive a crash or power cut: data is flushed to the disk before it is renamed
// into place, and the folder is flushed after the rename, so that a record is always either its old
// or its new version. Errors carry the system's description only; callers add what failed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <sys/types.h>
#include <unistd.h>

#include "base/result.hpp"

namespace lumora {

// A descriptor closed when it goes out of scope.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    // Closes now and reports the result (a failed close can be a failed write on some file systems).
    int close() {
        const int result = ::close(fd_);
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

// The whole content of a file.
Result<std::string> read_whole_file(const std::string& path);

// Files that come from outside (scans, exports, records, blank pages) are read only when they are
// regular files of at most a bound: a device such as /dev/zero never ends and a FIFO blocks its
// reader, and either named "x.pdf" in a watch folder would stop the station.
constexpr std::uint64_t kMaxInputFileBytes = std::uint64_t(128) << 20;  // a scanned booklet is far less
constexpr std::uint64_t kMaxRecordFileBytes = std::uint64_t(16) << 20;  // an item record is kilobytes

// The whole content of `path` when it is a regular file of at most `max_bytes`. Errors: the system's
// description, "not a regular file", "larger than N MiB".
Result<std::string> read_regular_file(const std::string& path, std::uint64_t max_bytes);

// Fails with "not a regular file" or "larger than N MiB" when `path` names something else than a
// regular file within the bound; a path that cannot be opened, or a folder, passes for the reader
// to report as it always did.
Status refuse_irregular_file(const std::string& path, std::uint64_t max_bytes);

// Replaces `path` with what `fill` writes into a new temporary file beside it, then flushed to the
// disk, given exactly `mode`, renamed over `path`, and the folder flushed: a link at `path` is
// replaced, not followed. The temporary file is made from `temporary`, a path whose name holds
// "XXXXXX" (filled by mkstemp: never an existing file or link), by default "." + name + ".XXXXXX"
// in the folder of `path`. On any failure it is removed and `path` stays as it was; the error is the
// system's description or what `fill` answered.
Status replace_file_with(const std::string& path, mode_t mode, const std::function<Status(int fd)>& fill,
                         std::string temporary = {});

// Writes all of `bytes` to `fd`.
Status write_all(int fd, std::string_view bytes);

// `replace_file_with` writing `bytes`, readable by all (0644).
Status replace_file(const std::string& path, std::string_view bytes);

// Creates or truncates `path` with exactly `mode` (whatever the umask or an older file's mode),
// writes `bytes` and flushes them to the disk before closing.
Status write_and_sync(const std::string& path, std::string_view bytes, mode_t mode);

// Flushes the folder holding `path`, so that a newly created or renamed entry survives a power cut.
Status sync_parent_folder(const std::string& path);

// Renames `from` over `to` (replacing it atomically) and flushes the folder of `to`.
Status rename_and_sync(const std::string& from, const std::string& to);

}  // namespace lumora
