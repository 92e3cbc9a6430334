// What a page of another site, or a process on this machine, can make the browser transport do:
// refusals from the headers alone, connections that never finish, a second server on the port,
// framing, caching and the stored brotli bytes.
#include "shell/browser_transport.hpp"

#include <gtest/gtest.h>

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "shell/headless_platform.hpp"
#include "shell/shell_core.hpp"

namespace lumora::embedded {
// Declared by hand, so it has to match the definition it is linked with. It supplies the UI files
// that the transports in these tests serve.
shell::EmbeddedTable fixture_ui();
}

namespace lumora::shell {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// A raw TCP connection to the server, for requests no well-behaved client would send.
class RawConnection {
public:
    // Connects at once over IPv4 loopback. A failure is only remembered, because a constructor
    // cannot use ASSERT; tests that depend on the connection check connected() themselves.
    explicit RawConnection(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawConnection() { ::close(fd_); }
    // The destructor closes the descriptor, so a copy would close it twice, and the second close
    // could hit an unrelated descriptor that had reused the number.
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return connected_; }
    // MSG_NOSIGNAL keeps a write to a closed connection from raising SIGPIPE, which would end the
    // whole test process. The result is ignored because tests judge by what comes back; the "!"
    // quiets compilers that still warn about an unused result after a plain cast to void.
    void send(const std::string& text) { (void)!::send(fd_, text.data(), text.size(), MSG_NOSIGNAL); }

    // Whether the server closes the connection within `wait` while this side goes on sending a
    // body: it must not read what it already refused.
    bool closed_while_sending(std::chrono::milliseconds wait) {
        const std::string piece(64 * 1024, 'b');
        const auto end = std::chrono::steady_clock::now() + wait;
        while (std::chrono::steady_clock::now() < end) {
            // Waits for both directions in slices of 50 ms, so the deadline is checked again even
            // when nothing happens on the socket.
            pollfd ready{fd_, POLLIN | POLLOUT, 0};
            if (::poll(&ready, 1, 50) < 0) return false;
            // poll reports these two without being asked for them.
            if (ready.revents & (POLLHUP | POLLERR)) return true;
            if (ready.revents & POLLIN) {
                char buffer[4096];
                // Readable may mean leftover bytes of the answer, which are dropped, or the end of
                // the connection, which recv reports as 0. A reset counts as closed as well, since
                // closing with unread input can produce one.
                const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
                if (n == 0 || (n < 0 && errno == ECONNRESET)) return true;
            }
            // Only EPIPE and ECONNRESET mean closed. A full send buffer gives EAGAIN, which merely
            // says the server is not reading at the moment, so the loop goes on.
            if ((ready.revents & POLLOUT) && ::send(fd_, piece.data(), piece.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 &&
                (errno == EPIPE || errno == ECONNRESET)) {
                return true;
            }
        }
        return false;
    }

    // What arrives within `wait` (the status line and headers at least), or "" when nothing does.
    std::string receive(std::chrono::milliseconds wait) {
        pollfd ready{fd_, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(wait.count())) <= 0) return "";
        char buffer[4096];
        // One recv call of at most 4096 bytes, so a longer answer is cut off. A connection closed
        // without data also gives "".
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "";
    }

private:
    int fd_;
    bool connected_ = false;
};

// Runs a complete browser transport, with a thread that works off the main queue in place of an
// application's main loop. Each test gets its own server, port and token.
class BrowserTransportLimitsTest : public ::testing::Test {
protected:
    BrowserTransportLimitsTest() {
        // Port 0 lets the system pick a free one, so the real number is known only from port()
        // after start() has succeeded.
        EXPECT_TRUE(transport.start(0));
        main_thread = std::thread([this] { queue.run(); });
        host = "127.0.0.1:" + std::to_string(transport.port());
    }
    ~BrowserTransportLimitsTest() override {
        // The order matters: the queue keeps running until the transport has stopped, and it must
        // be told to stop before the join, which otherwise waits for run() to return. Destroying
        // the thread unjoined would terminate the process.
        transport.stop();
        queue.stop();
        main_thread.join();
    }

    // Builds the head of a call without any body. Each header in extra must end with its own CRLF,
    // because the CRLF added last is the blank line that closes the head.
    std::string call_head(const std::string& extra) const {
        return "POST /__bridge/call HTTP/1.1\r\nHost: " + host + "\r\nContent-Type: application/json\r\n" + extra +
               "\r\n";
    }

    MainQueue queue;
    HeadlessPlatform platform{queue};
    EventHub events;
    ShellCore core{platform, events, UpdaterConfig{}};
    BrowserTransport transport{core.bridge(), platform, events, embedded::fixture_ui()};
    std::thread main_thread;
    std::string host;
};

TEST_F(BrowserTransportLimitsTest, RefusesFromTheHeadersWithoutWaitingForTheBody) {
    // Announces 300,000,000 bytes of which none are sent before the answer is read, so a server
    // that waited for the body would run into the receive time-out.
    const std::string huge = "Content-Length: 300000000\r\n";
    const std::string token = "X-Lumora-Token: " + transport.token() + "\r\n";
    // Several cases break two rules at once and so fix the order of the checks: a foreign origin
    // gives 403 and a missing token 401 although the length is also too large. Only with a valid
    // token does the size decide, with 413.
    const struct { const char* what; std::string head; const char* status; } cases[] = {
        {"foreign origin", call_head(huge + token + "Origin: http://127.0.0.1:1\r\n"), "403"},
        {"no token", call_head(huge), "401"},
        {"wrong token", call_head(huge + "X-Lumora-Token: " + std::string(64, 'a') + "\r\n"), "401"},
        {"over the limit", call_head(huge + token), "413"},
        {"no length", call_head(token + "Transfer-Encoding: chunked\r\n"), "411"},
        {"body to a page", "POST /index.html HTTP/1.1\r\nHost: " + host + "\r\n" + huge + "\r\n", "413"},
    };
    for (const auto& c : cases) {
        RawConnection connection(transport.port());
        ASSERT_TRUE(connection.connected());
        connection.send(c.head);
        const std::string answer = connection.receive(2000ms);
        // "HTTP/1.1 " is 9 characters and the status 3, so the first 12 hold both. An empty answer
        // fails here without throwing.
        EXPECT_EQ(answer.substr(0, 12), std::string("HTTP/1.1 ") + c.status) << c.what << ": " << answer;
        EXPECT_NE(answer.find("Connection: close"), std::string::npos) << c.what << ": " << answer;
        EXPECT_TRUE(connection.closed_while_sending(3000ms)) << c.what << ": the refused body was read on";
    }
}

TEST_F(BrowserTransportLimitsTest, CallsAreAnsweredWhileOtherConnectionsHangOrStream) {
    // Holds the connections open until the test ends; the pointers are needed because
    // RawConnection can be neither copied nor moved.
    std::vector<std::unique_ptr<RawConnection>> others;
    // These send nothing at all. With the 8 unfinished heads and 8 event streams below, 216
    // connections are open when the calls are made, so a server that tied up one of a few workers
    // for each would have none left.
    for (int i = 0; i < 200; ++i) others.push_back(std::make_unique<RawConnection>(transport.port()));
    for (int i = 0; i < 8; ++i) {
        auto slow = std::make_unique<RawConnection>(transport.port());
        slow->send("POST /__bridge/call HTTP/1.1\r\nHost: " + host + "\r\nX-Lum");  // and never the rest
        others.push_back(std::move(slow));
    }
    for (int i = 0; i < 8; ++i) {
        auto stream = std::make_unique<RawConnection>(transport.port());
        stream->send("GET /__bridge/events?token=" + transport.token() + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
        others.push_back(std::move(stream));
    }
    std::this_thread::sleep_for(200ms);  // every connection accepted and waiting

    httplib::Client client("127.0.0.1", transport.port());
    client.set_connection_timeout(1s);
    client.set_read_timeout(1s);
    for (int i = 1; i <= 3; ++i) {
        auto res = client.Post("/__bridge/call", {{"X-Lumora-Token", transport.token()}},
                               json{{"id", i}, {"kind", "service"}, {"name", "app.info"}, {"args", json::object()}}.dump(),
                               "application/json");
        ASSERT_TRUE(res) << "call " << i << " not answered within a second";
        EXPECT_EQ(res->status, 200);
    }
}

// On Linux, SO_REUSEPORT can let two sockets listen on one port and share its connections between
// them. The second start must fail instead, so that calls meant for the first server cannot end up
// elsewhere.
TEST_F(BrowserTransportLimitsTest, ASecondServerCannotTakeThePort) {
    MainQueue other_queue;
    HeadlessPlatform other_platform{other_queue};
    EventHub other_events;
    ShellCore other_core{other_platform, other_events, UpdaterConfig{}};
    BrowserTransport second{other_core.bridge(), other_platform, other_events, embedded::fixture_ui()};
    auto started = second.start(transport.port());
    EXPECT_FALSE(started);
}

TEST_F(BrowserTransportLimitsTest, PagesCannotBeFramedAndThePageIsNotCached) {
    httplib::Client client("127.0.0.1", transport.port());
    // An empty cache value expects no Cache-Control header, since get_header_value gives "" for a
    // missing one. The path /login is no file of its own and is answered with the page, so it gets
    // the page's no-store.
    const struct { const char* path; const char* cache; } cases[] = {
        {"/?token=abc", "no-store"},
        {"/login", "no-store"},
        {"/assets/fixture.js", ""},
    };
    for (const auto& c : cases) {
        auto res = client.Get(c.path);
        ASSERT_TRUE(res) << c.path;
        EXPECT_EQ(res->get_header_value("Content-Security-Policy"), std::string(kDefaultPolicy) + "; frame-ancestors 'none'")
            << c.path;
        EXPECT_EQ(res->get_header_value("X-Frame-Options"), "DENY") << c.path;
        EXPECT_EQ(res->get_header_value("Cache-Control"), c.cache) << c.path;
    }
}

TEST_F(BrowserTransportLimitsTest, ServesTheStoredBrotliBytesAsTheyAre) {
    const EmbeddedFile* stored = find_embedded(embedded::fixture_ui(), "/assets/fixture.js");
    ASSERT_NE(stored, nullptr);
    const auto plain = decompress_brotli(stored->compressed);
    ASSERT_TRUE(plain);

    httplib::Client client("127.0.0.1", transport.port());
    // Without this the client could decode the body itself, and the comparison with the stored
    // bytes would say nothing about what was sent.
    client.set_decompress(false);
    // The stored bytes go out only when br is accepted. Naming br with q=0 refuses it, so that
    // case gets the decompressed text and no Content-Encoding, just like a client that never
    // mentions br.
    const struct { const char* accept; const char* encoding; std::string body; } cases[] = {
        {"gzip, deflate, br", "br", std::string(stored->compressed)},
        {"br;q=1.0", "br", std::string(stored->compressed)},
        {"gzip, deflate", "", *plain},
        {"br;q=0", "", *plain},
        {"", "", *plain},
    };
    for (const auto& c : cases) {
        auto res = client.Get("/assets/fixture.js", {{"Accept-Encoding", c.accept}});
        ASSERT_TRUE(res) << c.accept;
        EXPECT_EQ(res->get_header_value("Content-Encoding"), c.encoding) << c.accept;
        EXPECT_EQ(res->body, c.body) << c.accept;
    }
}

}  // namespace
}  // namespace lumora::shell
