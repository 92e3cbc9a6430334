// The HTTP client service on libcurl: the UI's server client sends every request through it.
// `send` starts a transfer on a thread of its own and answers once the response headers are in;
// the body is then taken piece by piece with `read`, or dropped with `cancel`. Certificates are
// checked; only http and https are spoken, also across redirects. Every transfer has an end: the
// caller's time limit or a default one, and an answer body of at most kMaxAnswerBytes (an answer
// announced longer is refused before its body, one that streams past the bound is cut off).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace lumora::shell {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    HeaderList headers;
    std::optional<std::string> body;
    std::optional<long> timeout_ms;  // whole transfer; none: HttpClient::kDefaultTimeoutMs
};

struct HttpResponseHead {
    std::uint64_t request_id = 0;
    long status = 0;
    std::string url;  // after redirects
    HeaderList headers;
};

struct HttpChunk {
    std::string bytes;
    bool done = false;
};

class HttpTransfer;

class HttpClient {
public:
    HttpClient();
    ~HttpClient();  // cancels what is still running and waits for it
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Blocks until the response headers are in (or the transfer failed).
    Result<HttpResponseHead> send(const HttpRequest& request);
    // Blocks until body bytes are there or the body ended. After `done` the request is forgotten.
    Result<HttpChunk> read(std::uint64_t request_id);
    // Stops the transfer and forgets the request; unknown ids are ignored.
    void cancel(std::uint64_t request_id);

    // Bytes held per transfer before the download pauses until the UI reads.
    static constexpr std::size_t kBufferLimit = 8 << 20;
    // The largest answer body taken (the page holds the whole answer, so this bounds the page too).
    static constexpr std::uint64_t kMaxAnswerBytes = 64ull << 20;
    // The time limit of a request that names none.
    static constexpr long kDefaultTimeoutMs = 120000;

    // A smaller answer bound, for tests.
    explicit HttpClient(std::uint64_t max_answer_bytes);

private:
    std::shared_ptr<HttpTransfer> find(std::uint64_t request_id);

    std::uint64_t max_answer_bytes_ = kMaxAnswerBytes;
    std::mutex mutex_;
    std::uint64_t next_id_ = 1;
    std::map<std::uint64_t, std::shared_ptr<HttpTransfer>> transfers_;
};

// The error of an answer above `bound` bytes: "request failed: the answer is larger than 64 MiB".
std::string answer_too_large(std::uint64_t bound);

// Whether `url` uses http or https (ASCII case ignored).
bool is_http_url(const std::string& url);

// Fails with "request failed: invalid header NAME" for a header that would break the request: an
// empty name, a colon in the name, or a line break in either.
Status check_request_headers(const HeaderList& headers);

// Sets up curl once for the whole process.
void ensure_curl_initialised();

}  // namespace lumora::shell
