/*
 * Streams one file per call to an HTTP address, blocking the calling thread until curl is done. A
 * put first checks the request, opens and measures the file, then registers a transfer under its
 * id and runs it without holding the lock, so that another thread can cancel it. Cancelling sets a
 * flag that curl's callbacks poll. The mutex guards the running transfers and the ids cancelled
 * before their start.
 */
#include "shell/file_upload.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/durable_file.hpp"
#include "base/secure_curl.hpp"

namespace lumora::shell {

namespace {

// The size is what fstat reported for this very descriptor. It serves as the announced length and
// as the limit for reading, so bytes appended to the file later are not sent.
struct CheckedFile {
    std::unique_ptr<FileDescriptor> file;
    std::uint64_t size = 0;
};

// Opens `path` for sending: a regular file within the bound of the files the host reads whole. The
// checks run on the opened file, so a file swapped after the check is not sent.
Result<CheckedFile> open_for_upload(const std::string& path) {
    // The check by path comes first and refuses most unsuitable files without opening them; the
    // checks after the open repeat the rule on what was really opened.
    const std::string what = "failed to read " + path + ": ";
    if (auto regular = refuse_irregular_file(path, kMaxInputFileBytes); !regular) {
        return prefixed(what, regular.failure());
    }
    CheckedFile checked;
    // O_NONBLOCK keeps the open from waiting for a writer if the path has become a FIFO; O_NOCTTY
    // keeps a terminal from becoming the controlling one; O_CLOEXEC keeps the descriptor out of
    // programs started meanwhile.
    checked.file = std::make_unique<FileDescriptor>(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (checked.file->get() < 0) return system_failure(errno, what);
    struct stat info {};
    if (::fstat(checked.file->get(), &info) != 0) return system_failure(errno, what);
    if (S_ISDIR(info.st_mode)) return system_failure(EISDIR, what);
    if (!S_ISREG(info.st_mode)) return fail(ErrorKind::NotARegularFile, what + "not a regular file");
    if (static_cast<std::uint64_t>(info.st_size) > kMaxInputFileBytes) return fail(what + "too large");
    checked.size = static_cast<std::uint64_t>(info.st_size);
    return checked;
}

using Clock = std::chrono::steady_clock;

}  // namespace

// One PUT, run by curl on the caller's thread.
class FileUploadTransfer {
public:
    FileUploadTransfer(const FileUploadRequest& request, CheckedFile file, const FileUploads::ProgressReport& report)
        : request_(request), file_(std::move(file)), report_(report) {}

    // May be called from another thread while run() is busy, hence the atomic flag. It only asks:
    // the transfer ends at the next read or progress callback.
    void cancel() { cancelled_ = true; }

    // Meant for one call per transfer, since the read position and the progress state are not
    // reset. An error result means the request could not be started or the file could not be read;
    // other endings are described by the outcome.
    Result<FileUploadOutcome> run() {
        CURL* curl = curl_easy_init();
        if (!curl) return fail("failed to start request");
        curl_slist* headers = nullptr;
        for (const auto& [name, value] : request_.headers) headers = curl_slist_append(headers, (name + ": " + value).c_str());
        // No "100 Continue" round trip: storage answers a refusal after the body just as well.
        headers = curl_slist_append(headers, "Expect:");
        curl_easy_setopt(curl, CURLOPT_URL, request_.url.c_str());
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);  // PUT
        // curl_easy_setopt is variadic, so the argument must have exactly the type curl expects:
        // curl_off_t here, long for the plain numbers.
        curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(file_.size));
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, on_read);
        curl_easy_setopt(curl, CURLOPT_READDATA, this);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_response_body);
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        secure_curl_defaults(curl);  // no redirects followed: the signed address is the one PUT to
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 30000L);
        // Less than one byte per second over the whole stall time makes curl give up with a
        // timeout, which becomes a NetworkError below.
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, FileUploads::kHostStallSeconds);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
        // Without this curl never calls on_progress, and a cancel during a stall would go
        // unnoticed, because on_read is not called then either.
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        const CURLcode code = curl_easy_perform(curl);
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        // curl uses the list without copying it, so it may be freed only after the transfer has
        // ended.
        curl_slist_free_all(headers);
        curl_easy_cleanup(curl);

        // Both a read error and a cancel make curl return an aborted-by-callback code. They are
        // therefore told apart by their own fields before the code is looked at, or they would be
        // reported as network errors.
        if (!file_error_.empty()) return fail("failed to read " + request_.path + ": " + file_error_);
        FileUploadOutcome outcome;
        if (cancelled_) {
            outcome.kind = FileUploadOutcome::Kind::Aborted;
        } else if (code != CURLE_OK) {
            outcome.kind = FileUploadOutcome::Kind::NetworkError;
            outcome.message = curl_easy_strerror(code);
        } else {
            outcome.status = status;
        }
        return outcome;
    }

private:
    // Gives curl the next piece, at most what is left of the measured size. For a file of 100000
    // bytes and a buffer of 65536, the first call can deliver 65536 bytes and the second at most
    // 34464; after that 0 marks the end of the body. A short read is fine, as curl calls again.
    static std::size_t on_read(char* buffer, std::size_t size, std::size_t count, void* self) {
        auto* t = static_cast<FileUploadTransfer*>(self);
        if (t->cancelled_) return CURL_READFUNC_ABORT;
        const std::uint64_t left = t->file_.size - t->read_;
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, size * count));
        if (want == 0) return 0;
        for (;;) {
            const ssize_t n = ::read(t->file_.file->get(), buffer, want);
            // A signal interrupted the read before any byte arrived, so it is simply repeated.
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) t->file_error_ = std::strerror(errno);
            // The file shrank since it was measured: the announced length can no longer be sent.
            else if (n == 0) t->file_error_ = "it became shorter while it was sent";
            if (n <= 0) return CURL_READFUNC_ABORT;
            t->read_ += static_cast<std::uint64_t>(n);
            return static_cast<std::size_t>(n);
        }
    }

    // Discards the response body. Claiming all bytes as handled matters, since a smaller count
    // makes curl fail the transfer; without a callback curl would write the body to standard
    // output.
    static std::size_t on_response_body(char*, std::size_t size, std::size_t count, void*) { return size * count; }

    // curl calls this during the transfer, also while no data moves, so a cancel is noticed on a
    // stalled connection. A nonzero result stops the transfer.
    static int on_progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t sent_now) {
        auto* t = static_cast<FileUploadTransfer*>(self);
        if (t->cancelled_) return 1;
        const auto sent = static_cast<std::uint64_t>(std::max<curl_off_t>(sent_now, 0));
        const auto now = Clock::now();
        // The last count is reported even inside the 200 ms pause. If 900 of 1000 bytes were
        // reported and the rest is out 50 ms later, 1000 is still reported, and only once, because
        // it then equals reported_.
        const bool all_sent = sent == t->file_.size;
        const bool due = now - t->last_report_ >= std::chrono::milliseconds(FileUploads::kReportEveryMs);
        // Only movement is reported: a stalled connection stays silent, so the page's stall timer runs out.
        if (sent != t->reported_ && (due || all_sent) && t->report_) {
            t->reported_ = sent;
            t->last_report_ = now;
            // Runs on the thread that called put, with the mutex of FileUploads not held, so a
            // slow report delays this transfer but no cancel.
            t->report_(FileUploadProgress{sent, t->file_.size});
        }
        return 0;
    }

    FileUploadRequest request_;
    CheckedFile file_;
    FileUploads::ProgressReport report_;
    std::atomic<bool> cancelled_{false};
    std::uint64_t read_ = 0;
    std::uint64_t reported_ = 0;
    Clock::time_point last_report_{};
    std::string file_error_;
};

// curl's global set-up has to come before the first easy handle, so it is done before any put can
// run.
FileUploads::FileUploads() { ensure_curl_initialised(); }

FileUploads::~FileUploads() { cancel_all(); }

Result<FileUploadOutcome> FileUploads::put(const FileUploadRequest& request, const ProgressReport& report) {
    if (request.upload_id.empty()) return fail("upload failed: the upload needs an id");
    if (!is_http_url(request.url)) return fail("request failed: only http and https addresses are allowed");
    if (auto headers = check_request_headers(request.headers); !headers) return headers.failure();
    auto file = open_for_upload(request.path);
    if (!file) return file.failure();
    // Without an expected size, whatever size was measured is accepted.
    if (request.expected_size && *request.expected_size != file->size) {
        return fail("failed to read " + request.path + ": its size changed from " + std::to_string(*request.expected_size) +
                    " to " + std::to_string(file->size) + " bytes");
    }

    auto transfer = std::make_shared<FileUploadTransfer>(request, std::move(*file), report);
    {
        // The duplicate check, the check for an early cancel and the registration share one lock.
        // A cancel from another thread thus comes either before, and is found here, or after, and
        // finds the running transfer.
        std::lock_guard lock(mutex_);
        if (running_.count(request.upload_id)) return fail("upload " + request.upload_id + " is already running");
        // An early cancel is used up by the start it stops, so the same id can be started again.
        // The set and the order list must lose the id together.
        if (cancelled_early_.erase(request.upload_id)) {
            std::erase(cancelled_early_order_, request.upload_id);
            return FileUploadOutcome{FileUploadOutcome::Kind::Aborted, 0, ""};
        }
        running_[request.upload_id] = transfer;
    }
    // Runs unlocked: cancel needs the mutex, and other uploads must be able to start and end
    // meanwhile.
    auto outcome = transfer->run();
    std::lock_guard lock(mutex_);
    running_.erase(request.upload_id);
    return outcome;
}

void FileUploads::cancel(const std::string& upload_id) {
    std::lock_guard lock(mutex_);
    if (auto it = running_.find(upload_id); it != running_.end()) {
        it->second->cancel();
        return;
    }
    // An id already remembered keeps its place in the order, so the list never holds it twice.
    if (!cancelled_early_.insert(upload_id).second) return;
    cancelled_early_order_.push_back(upload_id);
    // The oldest id gives way: with 64 remembered, the 65th pushes out the first.
    if (cancelled_early_order_.size() > kRememberedEarlyCancels) {
        cancelled_early_.erase(cancelled_early_order_.front());
        cancelled_early_order_.erase(cancelled_early_order_.begin());
    }
}

// Only sets the flags and does not wait for the put calls to return.
void FileUploads::cancel_all() {
    std::lock_guard lock(mutex_);
    for (auto& [id, transfer] : running_) transfer->cancel();
}

// Applies the checks of put, but the descriptor is not kept: a later put opens and measures the
// file anew.
Result<std::uint64_t> upload_file_size(const std::string& path) {
    auto file = open_for_upload(path);
    if (!file) return file.failure();
    return file->size;
}

}  // namespace lumora::shell
