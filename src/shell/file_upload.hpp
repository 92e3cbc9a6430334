// PUTs of files from disk to a storage address, streamed: libcurl reads the file in pieces as the
// connection takes them, so memory stays the same whatever the file's size. The page names each
// upload with an id of its own, so that it can stop one before it ends, and learns how far it got
// through progress reports.
//
// Only regular files within the bound of the files the host reads whole are sent: the page can read
// those already, so streaming them adds no reach.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "base/result.hpp"
#include "shell/http_client.hpp"

namespace lumora::shell {

struct FileUploadRequest {
    std::string upload_id;  // chosen by the page
    std::string path;
    std::string url;
    HeaderList headers;
    // The byte count the page announced to the storage; a file of another size is not sent.
    std::optional<std::uint64_t> expected_size;
};

// How a PUT ended: a response status, a network error (with curl's words), or stopped by `cancel`.
struct FileUploadOutcome {
    enum class Kind { Status, NetworkError, Aborted };
    Kind kind = Kind::Status;
    long status = 0;
    std::string message;
};

struct FileUploadProgress {
    std::uint64_t sent = 0;
    std::uint64_t total = 0;
};

class FileUploadTransfer;

class FileUploads {
public:
    using ProgressReport = std::function<void(const FileUploadProgress&)>;

    FileUploads();
    ~FileUploads();  // stops what still runs
    FileUploads(const FileUploads&) = delete;
    FileUploads& operator=(const FileUploads&) = delete;

    // Blocks until the PUT ends. Errors (answered before anything is sent): a bad address, header or
    // id, an id already running, a file that is not a regular file, is too large, or is not of the
    // expected size. `report` gets
    // the bytes sent when they changed, at most once per `kReportEveryMs`, and once when the whole
    // file has gone out.
    Result<FileUploadOutcome> put(const FileUploadRequest& request, const ProgressReport& report);

    // Stops the upload with that id. An id not running yet is remembered (the page may stop an
    // upload whose start has not reached the host), among the last few such ids.
    void cancel(const std::string& upload_id);
    void cancel_all();

    static constexpr long kReportEveryMs = 200;
    // A transfer that moves no byte for this long ends as a network error, so that an upload the
    // page forgot (reloaded, closed) cannot hang on for ever; the page's own stall timer is shorter.
    static constexpr long kHostStallSeconds = 300;
    static constexpr std::size_t kRememberedEarlyCancels = 64;

private:
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<FileUploadTransfer>> running_;
    std::set<std::string> cancelled_early_;
    std::vector<std::string> cancelled_early_order_;
};

// The size of the file at `path` as an upload would send it: fails like `FileUploads::put` does for
// a file that cannot be sent ("failed to read PATH: not a regular file", ...).
Result<std::uint64_t> upload_file_size(const std::string& path);

}  // namespace lumora::shell
