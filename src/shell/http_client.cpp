/*
 * Runs each HTTP request with libcurl on a thread of its own, while callers pull the answer piece
 * by piece. HttpClient::send checks the request, starts an HttpTransfer and blocks until the head
 * is in; read then takes body pieces by id until one is marked done. Curl's callbacks and the
 * callers meet under the transfer's mutex and condition variable, and a full buffer holds the
 * download. The client's own mutex guards its table of transfers and is not held while waiting for
 * an answer, so a cancel can get past a blocked read.
 */
#include "shell/http_client.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <thread>

#include <curl/curl.h>

#include "base/secure_curl.hpp"

namespace lumora::shell {

namespace {

std::string lower(std::string text) {
    // Taken as unsigned char because std::tolower is undefined for negative values, which plain
    // char can give for bytes above 127.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return "";
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

bool has_line_break(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

}  // namespace

std::string answer_too_large(std::uint64_t bound) {
    const std::uint64_t mib = 1 << 20;
    // Whole mebibytes are shown as such: 10485760 gives "10 MiB", while 1500000 gives "1500000
    // bytes".
    const std::string size = bound % mib == 0 ? std::to_string(bound / mib) + " MiB" : std::to_string(bound) + " bytes";
    return "request failed: the answer is larger than " + size;
}

namespace {

}  // namespace

bool is_http_url(const std::string& url) {
    const std::string start = lower(url.substr(0, 8));
    return start.rfind("http://", 0) == 0 || start.rfind("https://", 0) == 0;
}

Status check_request_headers(const HeaderList& headers) {
    for (const auto& [name, value] : headers) {
        // A line break would end the header early and turn the rest into a header of its own; a
        // colon in the name would move the split between name and value.
        if (name.empty() || has_line_break(name) || has_line_break(value) || name.find(':') != std::string::npos) {
            return fail("request failed: invalid header " + name);
        }
    }
    return ok_status();
}

// Curl's global setup has to happen once, before transfer threads use the library; both HttpClient
// constructors come through here.
void ensure_curl_initialised() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One request in flight: curl runs on the transfer's own thread and hands the head and the body
// pieces over under the mutex.
class HttpTransfer {
public:
    HttpTransfer(HttpRequest request, std::uint64_t max_answer_bytes)
        : request_(std::move(request)), max_answer_bytes_(max_answer_bytes) {}
    // The thread uses this object, so it must end before the members go. The join can block until
    // curl next calls back and sees the cancel flag.
    ~HttpTransfer() {
        cancel();
        if (thread_.joinable()) thread_.join();
    }

    void start() { thread_ = std::thread([this] { run(); }); }

    Result<HttpResponseHead> wait_head() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return head_ready_ || finished_; });
        // Tests the head, not the error: a transfer that fails after its head came in still
        // returns the head, and next_chunk reports the failure.
        if (!head_ready_) return fail(error_.empty() ? "request failed" : error_);
        return HttpResponseHead{0, status_, effective_url_, headers_};
    }

    Result<HttpChunk> next_chunk() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !buffer_.empty() || finished_; });
        // Buffered bytes go out before an error is looked at, so the caller gets what arrived
        // before a failure and learns of the failure on the next read.
        if (!buffer_.empty()) {
            // The last piece of a finished transfer says so, which spares the caller one more read
            // (most answers of the institution's server arrive whole before the first read).
            HttpChunk chunk{std::move(buffer_), finished_ && error_.empty()};
            // A moved-from string has no guaranteed content, hence the clear. The notify wakes
            // on_body, which may be waiting for room.
            buffer_.clear();
            changed_.notify_all();
            return chunk;
        }
        if (!error_.empty()) return fail(error_);
        return HttpChunk{"", true};
    }

    // Only sets the flag and wakes a waiting on_body. The callbacks then make curl stop, and
    // callers in wait_head or next_chunk are released when run sets finished_.
    void cancel() {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
        changed_.notify_all();
    }

private:
    // Curl calls this once per header line. Returning 0 instead of the line's length makes it
    // abort the transfer.
    static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self) {
        auto* t = static_cast<HttpTransfer*>(self);
        const std::string line(data, size * count);
        std::lock_guard lock(t->mutex_);
        if (line.rfind("HTTP/", 0) == 0) {
            t->headers_.clear();  // a new response (after a redirect or an interim 1xx)
        } else if (line == "\r\n" || line == "\n") {
            // The end of one response's headers: the head is in unless curl goes on to another
            // response (an interim 1xx, or a redirect it follows).
            long status = 0;
            curl_easy_getinfo(t->curl_, CURLINFO_RESPONSE_CODE, &status);
            // For a 302 with a Location followed by a 200, the first blank line is passed over,
            // the next "HTTP/" line clears the headers and the second blank line publishes the
            // head. A 304 without a Location counts as final.
            const bool followed = status >= 300 && status < 400 &&
                                  std::any_of(t->headers_.begin(), t->headers_.end(),
                                              [](const auto& h) { return h.first == "location"; });
            if (status >= 200 && !followed) {
                // An answer announced above the bound is refused before its body comes.
                if (t->announced_length() > t->max_answer_bytes_) {
                    // Leaves the head unpublished, so send itself fails; run uses the flag to
                    // replace curl's own error text.
                    t->too_large_ = true;
                    return 0;
                }
                t->mark_head_ready();
            }
        } else if (auto colon = line.find(':'); colon != std::string::npos) {
            // Splits at the first colon: "Content-Type: text/html" becomes "content-type" and
            // "text/html". The lower-case names are what the searches for "location" and
            // "content-length" rely on.
            t->headers_.emplace_back(lower(trim(line.substr(0, colon))), trim(line.substr(colon + 1)));
        }
        return t->cancelled_ ? 0 : size * count;
    }

    static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self) {
        auto* t = static_cast<HttpTransfer*>(self);
        std::unique_lock lock(t->mutex_);
        t->mark_head_ready();
        // Hold the download while the UI has not taken what is buffered.
        t->changed_.wait(lock, [t] { return t->cancelled_ || t->buffer_.size() < HttpClient::kBufferLimit; });
        if (t->cancelled_) return 0;
        // Counts the whole body, not just what is buffered, so the bound also holds for an answer
        // that announced no length.
        t->received_ += size * count;
        if (t->received_ > t->max_answer_bytes_) {
            t->too_large_ = true;
            return 0;
        }
        t->buffer_.append(data, size * count);
        t->changed_.notify_all();
        return size * count;
    }

    // Curl calls this even when no data flows, so a cancel also takes effect while connecting or
    // during a stall. A non-zero result aborts the transfer.
    static int on_progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        auto* t = static_cast<HttpTransfer*>(self);
        std::lock_guard lock(t->mutex_);
        return t->cancelled_ ? 1 : 0;
    }

    // The Content-Length of the head, 0 when it has none. Caller holds mutex_.
    std::uint64_t announced_length() const {
        for (const auto& [name, value] : headers_) {
            if (name != "content-length") continue;
            try {
                return std::stoull(value);
            } catch (...) {
                // A length that cannot be parsed counts as not announced; on_body still applies
                // the bound.
                return 0;
            }
        }
        return 0;
    }

    // Caller holds mutex_.
    void mark_head_ready() {
        // Only the first call counts, as on_header, on_body and run may each get here. It reads
        // curl_, so it must run on the transfer's thread before the handle is cleaned up.
        if (head_ready_) return;
        long status = 0;
        char* url = nullptr;
        curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_getinfo(curl_, CURLINFO_EFFECTIVE_URL, &url);
        status_ = status;
        effective_url_ = url ? url : request_.url;
        head_ready_ = true;
        changed_.notify_all();
    }

    void run() {
        curl_ = curl_easy_init();
        curl_slist* headers = nullptr;
        std::string failure;
        if (!curl_) {
            failure = "failed to start request";
        } else {
            for (const auto& [name, value] : request_.headers) {
                headers = curl_slist_append(headers, (name + ": " + value).c_str());
            }
            // A name without a value removes the header that curl may add itself for larger
            // bodies, which would make it wait for an interim 100 answer before sending.
            headers = curl_slist_append(headers, "Expect:");
            curl_easy_setopt(curl_, CURLOPT_URL, request_.url.c_str());
            curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers);
            secure_curl_defaults(curl_);
            curl_easy_setopt(curl_, CURLOPT_FOLLOWLOCATION, 1L);
            curl_easy_setopt(curl_, CURLOPT_MAXREDIRS, 10L);
            curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT_MS, 30000L);
            curl_easy_setopt(curl_, CURLOPT_TIMEOUT_MS, request_.timeout_ms.value_or(HttpClient::kDefaultTimeoutMs));
            curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, on_header);
            curl_easy_setopt(curl_, CURLOPT_HEADERDATA, this);
            curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, on_body);
            curl_easy_setopt(curl_, CURLOPT_WRITEDATA, this);
            curl_easy_setopt(curl_, CURLOPT_XFERINFOFUNCTION, on_progress);
            curl_easy_setopt(curl_, CURLOPT_XFERINFODATA, this);
            // Curl calls on_progress only when this is switched off.
            curl_easy_setopt(curl_, CURLOPT_NOPROGRESS, 0L);
            const std::string method = request_.method;
            if (method == "HEAD") {
                // NOBODY also tells curl to expect no body; changing just the method word would
                // leave it waiting for one.
                curl_easy_setopt(curl_, CURLOPT_NOBODY, 1L);
            } else if (method != "GET") {
                curl_easy_setopt(curl_, CURLOPT_CUSTOMREQUEST, method.c_str());
            }
            if (request_.body) {
                // The explicit size lets the body contain zero bytes. Curl does not copy the data,
                // so it must stay in request_ until curl_easy_perform returns.
                curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request_.body->size()));
                curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, request_.body->data());
            } else if (method == "POST" || method == "PUT" || method == "PATCH") {
                // Sends an explicit empty body, so that curl does not try to read one from
                // elsewhere.
                curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(0));
                curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, "");
            }
            // Blocks for the whole transfer and runs the callbacks on this thread. mutex_ must not
            // be held here, since they lock it themselves.
            const CURLcode code = curl_easy_perform(curl_);
            if (code == CURLE_OPERATION_TIMEDOUT) {
                failure = std::string("request failed: ") + curl_easy_strerror(code) + " (no complete answer within " +
                          std::to_string(request_.timeout_ms.value_or(HttpClient::kDefaultTimeoutMs)) + " ms)";
            } else if (code != CURLE_OK) {
                failure = std::string("request failed: ") + curl_easy_strerror(code);
            }
        }
        std::lock_guard lock(mutex_);
        // The size refusal replaces curl's message, and a cancel replaces both. A transfer that
        // completed before curl noticed the cancel still counts as a success.
        if (too_large_) failure = answer_too_large(max_answer_bytes_);
        if (failure.empty()) mark_head_ready();
        else error_ = cancelled_ ? "request cancelled" : failure;
        finished_ = true;
        changed_.notify_all();
        // Curl uses the list without copying it, so it is freed only after the transfer.
        curl_slist_free_all(headers);
        if (curl_) curl_easy_cleanup(curl_);
        curl_ = nullptr;
    }

    HttpRequest request_;
    const std::uint64_t max_answer_bytes_;
    // Used only on the transfer's thread, which is why no lock guards it.
    CURL* curl_ = nullptr;
    std::thread thread_;

    std::mutex mutex_;
    std::condition_variable changed_;
    bool head_ready_ = false;
    bool finished_ = false;
    bool cancelled_ = false;
    bool too_large_ = false;
    std::uint64_t received_ = 0;
    std::string error_;
    long status_ = 0;
    std::string effective_url_;
    HeaderList headers_;
    std::string buffer_;
};

HttpClient::HttpClient() { ensure_curl_initialised(); }

HttpClient::HttpClient(std::uint64_t max_answer_bytes) : max_answer_bytes_(max_answer_bytes) { ensure_curl_initialised(); }

HttpClient::~HttpClient() {
    std::map<std::uint64_t, std::shared_ptr<HttpTransfer>> transfers;
    {
        std::lock_guard lock(mutex_);
        // Taken out under the lock and cancelled outside it. All transfers are told to stop before
        // the local map goes and the first join is waited for, so they wind down side by side.
        transfers.swap(transfers_);
    }
    for (auto& [id, transfer] : transfers) transfer->cancel();
}

Result<HttpResponseHead> HttpClient::send(const HttpRequest& request) {
    if (!is_http_url(request.url)) return fail("request failed: only http and https addresses are allowed");
    // Only upper-case ASCII letters pass, so "get" is refused.
    if (request.method.empty() || request.method.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") != std::string::npos) {
        return fail("request failed: invalid method " + request.method);
    }
    if (auto headers = check_request_headers(request.headers); !headers) return headers.failure();
    auto transfer = std::make_shared<HttpTransfer>(request, max_answer_bytes_);
    std::uint64_t id;
    {
        std::lock_guard lock(mutex_);
        id = next_id_++;
        // Entered before the start, so the destructor can find and cancel a transfer whose head is
        // still awaited. If no head comes, the entry is removed again below and the caller gets no
        // id.
        transfers_[id] = transfer;
    }
    transfer->start();
    auto head = transfer->wait_head();
    if (!head) {
        std::lock_guard lock(mutex_);
        transfers_.erase(id);
        return head;
    }
    head->request_id = id;
    return head;
}

// The returned shared pointer keeps the transfer alive for a blocked read even if cancel removes
// it from the table meanwhile.
std::shared_ptr<HttpTransfer> HttpClient::find(std::uint64_t request_id) {
    std::lock_guard lock(mutex_);
    auto it = transfers_.find(request_id);
    return it == transfers_.end() ? nullptr : it->second;
}

Result<HttpChunk> HttpClient::read(std::uint64_t request_id) {
    auto transfer = find(request_id);
    if (!transfer) return fail("unknown request " + std::to_string(request_id));
    auto chunk = transfer->next_chunk();
    // The last piece or an error ends the id; a further read with it reports an unknown request.
    if (!chunk || chunk->done) {
        std::lock_guard lock(mutex_);
        transfers_.erase(request_id);
    }
    return chunk;
}

void HttpClient::cancel(std::uint64_t request_id) {
    std::shared_ptr<HttpTransfer> transfer;
    {
        std::lock_guard lock(mutex_);
        auto it = transfers_.find(request_id);
        // An id that has finished or was never given out is ignored.
        if (it == transfers_.end()) return;
        transfer = it->second;
        transfers_.erase(it);
    }
    // Outside the client's lock, as releasing the last reference at the end of this method joins
    // the thread, and other requests should not wait for that.
    transfer->cancel();
}

}  // namespace lumora::shell
