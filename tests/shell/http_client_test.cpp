/*
 * Drives HttpClient against a server in the same process. send gives back the head of the answer
 * with a request id; the body is then pulled with read until a chunk is marked done, or given up
 * with cancel. The routes answer with small, large, slow, oversized or withheld bodies, so that
 * pieces, time limits and the size bound can each be checked. Handlers share a byte counter and a
 * stop flag with the test thread, both atomic.
 */
#include "shell/http_client.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "shell/local_server.hpp"

namespace lumora::shell {
namespace {

class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Puts the request's body and headers into the JSON unescaped, so a test must send values
        // without quotes or backslashes.
        server.server.Post("/v1/core/auth/login/", [](const httplib::Request& req, httplib::Response& res) {
            res.status = 201;
            res.set_header("Set-Cookie", "sessionid=s3cret; Path=/; HttpOnly");
            // A second set_header with the same name adds a field and does not replace the first,
            // so the answer carries two Set-Cookie lines.
            res.set_header("Set-Cookie", "csrftoken=t; Path=/");
            res.set_content("{\"got\":\"" + req.body + "\",\"ua\":\"" + req.get_header_value("User-Agent") +
                                "\",\"cookie\":\"" + req.get_header_value("Cookie") + "\"}",
                            "application/json");
        });
        server.server.Get("/big", [](const httplib::Request&, httplib::Response& res) {
            // The library calls the provider again with the next offset until the announced length
            // is written, so one call may send less than it was asked for.
            res.set_content_provider(kBig, "application/octet-stream", [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                std::string piece(std::min<std::size_t>(length, 65536), '\0');
                // Built from the offset in the whole body, so the pattern runs on across pieces:
                // the piece at offset 65536 starts with 65536 % 251 = 25.
                for (std::size_t i = 0; i < piece.size(); ++i) piece[i] = char((offset + i) % 251);
                return sink.write(piece.data(), piece.size());
            });
        });
        server.server.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
            // One byte about every 50 ms and no end until the flag is set: the answer keeps moving
            // but is never complete.
            res.set_chunked_content_provider("application/octet-stream", [this](std::size_t, httplib::DataSink& sink) {
                if (released) {
                    sink.done();
                    return true;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                return sink.write("x", 1);
            });
        });
        // 1 GiB of answer, under its announced length or in chunks; both count what they sent.
        const auto gigabyte = [this](bool announced) {
            return [this, announced](const httplib::Request&, httplib::Response& res) {
                // Copied into the providers below, because they are called after the route's
                // handler has returned and its local variables are gone.
                const auto provide = [this](httplib::DataSink& sink) {
                    // The counter runs on across requests, so a test sets it to 0 before each one.
                    // From 0, the end comes after 16384 pieces of 64 KiB.
                    if (sent >= (std::uint64_t(1) << 30)) {
                        sink.done();
                        return true;
                    }
                    const std::string piece(64 * 1024, 'g');
                    sent += piece.size();
                    return sink.write(piece.data(), piece.size());
                };
                // With an announced length the client can judge the size from the head alone. A
                // chunked answer names no total, so its size shows only while it is read.
                if (announced) {
                    res.set_content_provider(std::size_t(1) << 30, "application/octet-stream",
                                             [provide](std::size_t, std::size_t, httplib::DataSink& sink) { return provide(sink); });
                } else {
                    res.set_chunked_content_provider("application/octet-stream",
                                                     [provide](std::size_t, httplib::DataSink& sink) { return provide(sink); });
                }
            };
        };
        server.server.Get("/gigabyte", gigabyte(true));
        server.server.Get("/gigabyte-chunked", gigabyte(false));
        // Accepts the request and never answers (until the test ends).
        server.server.Get("/stalled", [this](const httplib::Request&, httplib::Response& res) {
            while (!released) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            res.set_content("late", "text/plain");
        });
        server.server.Get("/moved", [this](const httplib::Request&, httplib::Response& res) {
            res.set_redirect(server.url("/big"));
        });
        server.start();
    }
    // Ends the loops in /slow and /stalled; the server could not join its threads while a handler
    // is still in one.
    void TearDown() override { released = true; }
    std::atomic<std::uint64_t> sent{0};

    // Reads the whole body piece by piece.
    std::string read_all(HttpClient& client, std::uint64_t id, int* pieces = nullptr) {
        // A failed read is recorded as a test failure and ends the loop too, so the function
        // returns what had arrived and does not read for ever.
        std::string body;
        for (int n = 0;; ++n) {
            auto chunk = client.read(id);
            EXPECT_TRUE(chunk) << (chunk ? "" : chunk.error());
            if (chunk) body += chunk->bytes;  // the last piece may carry bytes too
            if (!chunk || chunk->done) {
                // n counts the reads before this last one, which counts only if it brought bytes.
                // Three full pieces and then an empty end give 3.
                if (pieces) *pieces = n + (chunk && !chunk->bytes.empty());
                return body;
            }
        }
    }

    // The server's provider cuts this into 48 pieces of 64 KiB and a last one of 17 bytes.
    static constexpr std::size_t kBig = 3 * 1024 * 1024 + 17;
    testing::LocalServer server;
    std::atomic<bool> released{false};
};

TEST_F(HttpClientTest, RequestHeadersOutResponseHeadersWithCookiesBack) {
    HttpClient client;
    HttpRequest request;
    request.method = "POST";
    request.url = server.url("/v1/core/auth/login/");
    request.headers = {{"User-Agent", "Lumora Desktop/0.1.9 (linux 12; x86_64)"}, {"Cookie", "sessionid=old"}};
    request.body = "payload";
    auto head = client.send(request);
    ASSERT_TRUE(head) << head.error();
    EXPECT_EQ(head->status, 201);
    EXPECT_EQ(head->url, request.url);
    std::vector<std::string> cookies;
    // The server wrote Set-Cookie, but names are looked for in lower case, so the client has to
    // hand them over that way. Both cookies stay separate and in order.
    for (const auto& [name, value] : head->headers) {
        if (name == "set-cookie") cookies.push_back(value);
    }
    EXPECT_EQ(cookies, (std::vector<std::string>{"sessionid=s3cret; Path=/; HttpOnly", "csrftoken=t; Path=/"}));
    EXPECT_EQ(read_all(client, head->request_id),
              R"J({"got":"payload","ua":"Lumora Desktop/0.1.9 (linux 12; x86_64)","cookie":"sessionid=old"})J");
    EXPECT_FALSE(client.read(head->request_id));  // forgotten after the end
}

TEST_F(HttpClientTest, LargeBodiesArriveInPiecesAfterRedirects) {
    HttpClient client;
    auto head = client.send({"GET", server.url("/moved"), {}, std::nullopt, std::nullopt});
    ASSERT_TRUE(head) << head.error();
    EXPECT_EQ(head->status, 200);
    // After a redirect the head names the address that answered in the end, not the one that was
    // asked for.
    EXPECT_EQ(head->url, server.url("/big"));
    int pieces = 0;
    const std::string body = read_all(client, head->request_id, &pieces);
    ASSERT_EQ(body.size(), kBig);
    for (std::size_t i = 0; i < body.size(); i += 4099) ASSERT_EQ(body[i], char(i % 251)) << i;
    EXPECT_GE(pieces, 1);
}

TEST_F(HttpClientTest, CancelAndTimeOutEndTransfers) {
    HttpClient client;
    auto head = client.send({"GET", server.url("/slow"), {}, std::nullopt, std::nullopt});
    ASSERT_TRUE(head) << head.error();
    // One successful read first, so the cancel meets a transfer that is under way.
    ASSERT_TRUE(client.read(head->request_id));
    client.cancel(head->request_id);
    EXPECT_FALSE(client.read(head->request_id));
    client.cancel(head->request_id);  // twice is harmless

    // The head comes well within the 300 ms, so send succeeds. The limit covers the body as well:
    // bytes keep arriving every 50 ms, and still a later read fails.
    auto timed = client.send({"GET", server.url("/slow"), {}, std::nullopt, 300});
    ASSERT_TRUE(timed) << timed.error();
    Result<HttpChunk> chunk = HttpChunk{};
    const auto start = std::chrono::steady_clock::now();
    // Stops at an error or at the end of the body; the assertion after the loop tells the two
    // apart.
    while ((chunk = client.read(timed->request_id)) && !chunk->done) {
    }
    ASSERT_FALSE(chunk);
    EXPECT_NE(chunk.error().find("request failed: Timeout"), std::string::npos) << chunk.error();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(HttpClientTest, AStalledServerIsTimedOutWithOrWithoutALimitFromThePage) {
    // The default limit is only checked to be above zero, not waited out.
    EXPECT_GT(HttpClient::kDefaultTimeoutMs, 0);
    HttpClient client;
    const auto start = std::chrono::steady_clock::now();
    auto head = client.send({"GET", server.url("/stalled"), {}, std::nullopt, 400});
    // No head ever arrives from this route, so the timeout is the result of send itself and there
    // is no id to read from.
    ASSERT_FALSE(head);
    EXPECT_EQ(head.error(), "request failed: Timeout was reached (no complete answer within 400 ms)");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(HttpClientTest, AnswersAboveTheBoundAreRefusedAndNotHeld) {
    EXPECT_EQ(answer_too_large(HttpClient::kMaxAnswerBytes), "request failed: the answer is larger than 64 MiB");
    // 4 MiB, or 4194304 bytes: small enough to be passed quickly by an answer of 1 GiB.
    const std::uint64_t bound = 4 << 20;
    HttpClient client(bound);
    // Announced: refused with the head, before the body.
    sent = 0;
    auto announced = client.send({"GET", server.url("/gigabyte"), {}, std::nullopt, std::nullopt});
    ASSERT_FALSE(announced);
    EXPECT_EQ(announced.error(), "request failed: the answer is larger than 4 MiB");
    // Streamed: cut off once past the bound; what the reader got stays below it.
    sent = 0;
    auto streamed = client.send({"GET", server.url("/gigabyte-chunked"), {}, std::nullopt, std::nullopt});
    ASSERT_TRUE(streamed) << streamed.error();
    // Counts only what was handed to the reader, which must keep to the bound exactly; the
    // server's own count gets 32 MiB of slack for data under way.
    std::uint64_t taken = 0;
    Result<HttpChunk> chunk = HttpChunk{};
    while ((chunk = client.read(streamed->request_id)) && !chunk->done) taken += chunk->bytes.size();
    ASSERT_FALSE(chunk);
    EXPECT_EQ(chunk.error(), "request failed: the answer is larger than 4 MiB");
    EXPECT_LE(taken, bound);
    // Socket buffers aside, the server stopped soon after the bound: nowhere near its 1 GiB.
    EXPECT_LT(sent, bound + (32u << 20));
}

TEST_F(HttpClientTest, RefusesWhatItMustNotSend) {
    HttpClient client;
    // The last case passes the checks and fails on connecting, so only the general start of its
    // message is expected. The others are turned down for the request itself.
    const struct { HttpRequest request; const char* error; } cases[] = {
        {{"GET", "file:///etc/passwd", {}, std::nullopt, std::nullopt}, "only http and https"},
        {{"GET", "ftp://example.org/", {}, std::nullopt, std::nullopt}, "only http and https"},
        {{"GE T", server.url("/big"), {}, std::nullopt, std::nullopt}, "invalid method"},
        {{"GET", server.url("/big"), {{"X-A", "1\r\nX-Injected: 2"}}, std::nullopt, std::nullopt}, "invalid header"},
        {{"GET", server.url("/big"), {{"X-A: b", "1"}}, std::nullopt, std::nullopt}, "invalid header"},
        {{"GET", "http://127.0.0.1:1/", {}, std::nullopt, std::nullopt}, "request failed: "},
    };
    for (const auto& c : cases) {
        auto head = client.send(c.request);
        ASSERT_FALSE(head) << c.request.url;
        EXPECT_NE(head.error().find(c.error), std::string::npos) << head.error();
    }
    // An id that was never given out is an error, not an empty piece.
    EXPECT_FALSE(client.read(12345));
}

}  // namespace
}  // namespace lumora::shell
