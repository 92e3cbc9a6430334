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
        server.server.Post("/v1/core/auth/login/", [](const httplib::Request& req, httplib::Response& res) {
            res.status = 201;
            res.set_header("Set-Cookie", "sessionid=s3cret; Path=/; HttpOnly");
            res.set_header("Set-Cookie", "csrftoken=t; Path=/");
            res.set_content("{\"got\":\"" + req.body + "\",\"ua\":\"" + req.get_header_value("User-Agent") +
                                "\",\"cookie\":\"" + req.get_header_value("Cookie") + "\"}",
                            "application/json");
        });
        server.server.Get("/big", [](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(kBig, "application/octet-stream", [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                std::string piece(std::min<std::size_t>(length, 65536), '\0');
                for (std::size_t i = 0; i < piece.size(); ++i) piece[i] = char((offset + i) % 251);
                return sink.write(piece.data(), piece.size());
            });
        });
        server.server.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("application/octet-stream", [this](std::size_t, httplib::DataSink& sink) {
                if (released) {
                    sink.done();
                    return true;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                return sink.write("x", 1);
            });
        });
        server.server.Get("/moved", [this](const httplib::Request&, httplib::Response& res) {
            res.set_redirect(server.url("/big"));
        });
        server.start();
    }
    void TearDown() override { released = true; }

    // Reads the whole body piece by piece.
    std::string read_all(HttpClient& client, std::uint64_t id, int* pieces = nullptr) {
        std::string body;
        for (int n = 0;; ++n) {
            auto chunk = client.read(id);
            EXPECT_TRUE(chunk) << (chunk ? "" : chunk.error());
            if (chunk) body += chunk->bytes;  // the last piece may carry bytes too
            if (!chunk || chunk->done) {
                if (pieces) *pieces = n + (chunk && !chunk->bytes.empty());
                return body;
            }
        }
    }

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
    ASSERT_TRUE(client.read(head->request_id));
    client.cancel(head->request_id);
    EXPECT_FALSE(client.read(head->request_id));
    client.cancel(head->request_id);  // twice is harmless

    auto timed = client.send({"GET", server.url("/slow"), {}, std::nullopt, 300});
    ASSERT_TRUE(timed) << timed.error();
    Result<HttpChunk> chunk = HttpChunk{};
    const auto start = std::chrono::steady_clock::now();
    while ((chunk = client.read(timed->request_id)) && !chunk->done) {
    }
    ASSERT_FALSE(chunk);
    EXPECT_NE(chunk.error().find("request failed: Timeout"), std::string::npos) << chunk.error();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(HttpClientTest, RefusesWhatItMustNotSend) {
    HttpClient client;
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
    EXPECT_FALSE(client.read(12345));
}

}  // namespace
}  // namespace lumora::shell
