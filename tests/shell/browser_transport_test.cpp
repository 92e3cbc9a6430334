// The browser transport with real HTTP requests: refusals before anything runs, answers, events.
#include "shell/browser_transport.hpp"

#include <gtest/gtest.h>

#include <httplib.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "host/test_dir.hpp"
#include "local_server.hpp"
#include "shell/headless_platform.hpp"
#include "shell/shell_core.hpp"

namespace lumora::embedded {
shell::EmbeddedTable fixture_ui();
}

namespace lumora::shell {
namespace {

using nlohmann::json;

// Runs a whole transport on a port of its own, with a thread serving the main queue, so that
// requests pass through the same HTTP, bridge and command code as a page's calls.
class BrowserTransportTest : public ::testing::Test {
protected:
    BrowserTransportTest() {
        // Port 0 asks the system for a free port; transport.port() and the host text below are
        // meaningful only after this has succeeded.
        auto started = transport.start(0);
        EXPECT_TRUE(started);
        main_thread = std::thread([this] { queue.run(); });
        host = "127.0.0.1:" + std::to_string(transport.port());
    }
    ~BrowserTransportTest() override {
        // Requests end before the queue that serves them does, and the queue is stopped before the
        // join because run() has to return first.
        transport.stop();
        queue.stop();
        main_thread.join();
    }

    // Uses a fresh client each time, so no connection state carries over from a refused request to
    // the next. Headers given here, Host among them, take the place of those the client would add.
    httplib::Result post(const std::string& body, const httplib::Headers& headers) {
        httplib::Client client("127.0.0.1", transport.port());
        return client.Post("/__bridge/call", headers, body, "application/json");
    }
    // Takes a JSON array of calls and goes to a separate path; the answer comes back as lines
    // rather than as one object.
    httplib::Result post_list(const std::string& body, const httplib::Headers& headers) {
        httplib::Client client("127.0.0.1", transport.port());
        return client.Post("/__bridge/calls", headers, body, "application/json");
    }
    httplib::Headers with_token() const { return {{"X-Lumora-Token", transport.token()}}; }

    MainQueue queue;
    HeadlessPlatform platform{queue};
    EventHub events;
    ShellCore core{platform, events, UpdaterConfig{}};
    BrowserTransport transport{core.bridge(), platform, events, embedded::fixture_ui()};
    std::thread main_thread;
    std::string host;
    // Declared last and so removed first, but only after the destructor body has stopped the
    // transport, when no command can still be writing into it.
    testing::TempDir dir;
};

TEST_F(BrowserTransportTest, TokenIsNewPerLaunchAndLong) {
    // 64 hexadecimal digits carry 256 bits.
    EXPECT_EQ(transport.token().size(), 64u);
    EXPECT_EQ(transport.token().find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(new_bridge_token(), new_bridge_token());
    EXPECT_EQ(transport.address(), "http://127.0.0.1:" + std::to_string(transport.port()) + "/?token=" + transport.token());
}

TEST_F(BrowserTransportTest, RequestsWithoutTheTokenOrFromElsewhereAreRefusedBeforeAnythingRuns) {
    const std::string target = dir / "written.csv";
    // A call that would succeed if it ran, leaving a file behind. That makes the missing file at
    // the end evidence that the refusals came before the command.
    const std::string call =
        json{{"id", 1}, {"kind", "command"}, {"name", "write_text_file"}, {"args", {{"path", target}, {"contents", "x"}}}}.dump();
    const std::string port = std::to_string(transport.port());
    // Problems with the token give 401, and a wrong Host or Origin gives 403 even when the token
    // is right. The short token is the real one without its last digit, so a matching prefix is
    // not enough. An origin must agree in scheme, host and port, and "null", which browsers send
    // for sandboxed documents, is refused too.
    const struct { const char* what; httplib::Headers headers; int status; } cases[] = {
        {"no token", {}, 401},
        {"wrong token", {{"X-Lumora-Token", std::string(64, 'a')}}, 401},
        {"short token", {{"X-Lumora-Token", transport.token().substr(0, 63)}}, 401},
        {"foreign host", {{"X-Lumora-Token", transport.token()}, {"Host", "evil.example:" + port}}, 403},
        {"host without port", {{"X-Lumora-Token", transport.token()}, {"Host", "127.0.0.1"}}, 403},
        {"foreign origin", {{"X-Lumora-Token", transport.token()}, {"Origin", "http://evil.example"}}, 403},
        {"other port origin", {{"X-Lumora-Token", transport.token()}, {"Origin", "http://127.0.0.1:1"}}, 403},
        {"null origin", {{"X-Lumora-Token", transport.token()}, {"Origin", "null"}}, 403},
        {"https origin", {{"X-Lumora-Token", transport.token()}, {"Origin", "https://127.0.0.1:" + port}}, 403},
    };
    for (const auto& c : cases) {
        auto res = post(call, c.headers);
        ASSERT_TRUE(res) << c.what;
        EXPECT_EQ(res->status, c.status) << c.what;
        // The same call as a list of one, so both paths have to apply the same checks.
        auto list = post_list("[" + call + "]", c.headers);
        ASSERT_TRUE(list) << c.what;
        EXPECT_EQ(list->status, c.status) << c.what << " (call list)";
    }
    // Looked at after all cases, so a single write by any of the 18 requests would fail it.
    EXPECT_FALSE(std::filesystem::exists(target));

    // Pages and the event stream are refused for foreign hosts too.
    httplib::Client client("127.0.0.1", transport.port());
    // Pages need no token, which leaves the foreign Host as the only ground for refusal.
    auto page = client.Get("/index.html", {{"Host", "attacker.example:" + port}});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 403);
    // The event stream takes its token from the query, as a browser's EventSource cannot set
    // headers. The host is correct here, so the token alone causes the 401.
    auto stream = client.Get("/__bridge/events?token=wrong");
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->status, 401);
}

TEST_F(BrowserTransportTest, CommandsAndServicesAreAnswered) {
    const std::string target = dir / "written.csv";
    const std::string port = std::to_string(transport.port());
    auto res = post(json{{"id", 3}, {"kind", "command"}, {"name", "write_text_file"},
                         {"args", {{"path", target}, {"contents", "a,b"}}}}.dump(),
                    {{"X-Lumora-Token", transport.token()}, {"Origin", "http://localhost:" + port}, {"Host", "localhost:" + port}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    // A command with nothing to return still answers, with null under "ok".
    EXPECT_EQ(json::parse(res->body), (json{{"id", 3}, {"ok", nullptr}}));
    EXPECT_EQ(testing::read_file(target), "a,b");

    // The first call succeeds and the other three fail, each in its own way: dialogs are not
    // offered in the browser, a request has no calling window, and the last name does not exist.
    const struct { json call; json answer; } cases[] = {
        {{{"id", 4}, {"kind", "service"}, {"name", "app.info"}, {"args", json::object()}},
         {{"id", 4}, {"ok", {{"name", "Lumora Desktop"}, {"version", "0.1.9"}, {"identifier", "com.quillon-desktop"}}}}},
        {{{"id", 5}, {"kind", "service"}, {"name", "dialog.open"}, {"args", json::object()}},
         {{"id", 5}, {"error", "dialogs are not available in the browser"}}},
        {{{"id", 6}, {"kind", "command"}, {"name", "set_window_theme"}, {"args", {{"dark", true}}}},
         {{"id", 6}, {"error", "set_window_theme can only be called from a window"}}},
        {{{"id", 7}, {"kind", "command"}, {"name", "nope"}, {"args", json::object()}},
         {{"id", 7}, {"error", "command nope not found"}}},
    };
    for (const auto& c : cases) {
        auto answer = post(c.call.dump(), with_token());
        ASSERT_TRUE(answer);
        // A call that fails is still a delivered answer, so the status stays 200 and the error is
        // found only in the body.
        EXPECT_EQ(answer->status, 200);
        EXPECT_EQ(json::parse(answer->body), c.answer);
    }
}

TEST_F(BrowserTransportTest, MalformedBodiesAreBadRequests) {
    // The fourth body has a usable id but no args. Sent alone it is a bad request; the same
    // mistake inside a call list is answered by its id while the other calls go on.
    for (const char* body : {"", "{", "[]", R"({"id":1,"kind":"command","name":"x"})", R"({"id":-1})"}) {
        auto res = post(body, with_token());
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 400) << body;
        EXPECT_TRUE(json::parse(res->body)["error"].is_string());
    }
}

// The answers of a call list, one JSON message a line.
std::vector<json> answer_lines(const std::string& body) {
    // Cuts the body at line feeds, with at marking the start of the next line. For two answers of
    // "{}", the 6 characters "{}\n{}\n" move it from 0 to 3 to 6, which equals the size. An
    // unfinished last line leaves it short of the end and fails the check.
    std::vector<json> lines;
    std::size_t at = 0;
    for (std::size_t end; (end = body.find('\n', at)) != std::string::npos; at = end + 1) lines.push_back(json::parse(body.substr(at, end - at)));
    EXPECT_EQ(at, body.size()) << "the last answer ends its line";
    return lines;
}

TEST_F(BrowserTransportTest, ACallListAnswersEveryCallItCanReadOneALine) {
    const std::string target = dir / "listed.csv";
    // Five calls of which four can be answered. One bad entry must not spoil the rest, so valid
    // and refused calls stand side by side.
    const json list = json::array({
        {{"id", 1}, {"kind", "command"}, {"name", "write_text_file"}, {"args", {{"path", target}, {"contents", "x,y"}}}},
        {{"id", 2}, {"kind", "service"}, {"name", "app.info"}, {"args", json::object()}},
        {{"id", 3}, {"kind", "command"}, {"name", "set_window_theme"}, {"args", {{"dark", true}}}},
        {{"id", 4}, {"kind", "command"}, {"name", "x"}},  // no args: refused, answered by its id
        {{"kind", "command"}, {"name", "x"}, {"args", json::object()}},  // no id: cannot be answered
    });
    auto res = post_list(list.dump(), with_token());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/x-ndjson");
    // Answers arrive in the order they become ready, not in the order of the list, so they are
    // matched by id.
    std::map<std::int64_t, json> by_id;
    for (auto& line : answer_lines(res->body)) by_id[line["id"].get<std::int64_t>()] = line;
    // The call without an id leaves no line behind, not even an error.
    ASSERT_EQ(by_id.size(), 4u);
    EXPECT_EQ(by_id[1], (json{{"id", 1}, {"ok", nullptr}}));
    EXPECT_EQ(by_id[2]["ok"]["name"], "Lumora Desktop");
    EXPECT_EQ(by_id[3], (json{{"id", 3}, {"error", "set_window_theme can only be called from a window"}}));
    EXPECT_TRUE(by_id[4]["error"].is_string());
    EXPECT_EQ(testing::read_file(target), "x,y");

    // A body that is not a list of 1 to kMaxCallsAtOnce calls is refused whole, with nothing run.
    const json one = {{"id", 9}, {"kind", "command"}, {"name", "write_text_file"}, {"args", {{"path", target}, {"contents", "z"}}}};
    // In turn: no text, broken JSON, an empty list, a single call outside a list, and one call
    // more than the limit. The last consists of valid calls, so only their number can be the
    // reason for refusing it.
    for (const std::string& body : {std::string(""), std::string("["), std::string("[]"), one.dump(),
                                    json(std::vector<json>(kMaxCallsAtOnce + 1, one)).dump()}) {
        auto refused = post_list(body, with_token());
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 400) << body.substr(0, 40);
        EXPECT_TRUE(json::parse(refused->body)["error"].is_string());
    }
    // Still the text from the first list. A "z" would mean that a call from a refused body had
    // run.
    EXPECT_EQ(testing::read_file(target), "x,y");
}

TEST_F(BrowserTransportTest, ACallListSendsEachAnswerOnceReadyWithoutWaitingForSlowerCalls) {
    // The slow call is an HTTP request that the institution's stand-in answers only once the quick
    // call's answer has reached the page: held back, the list would wait until its time limit.
    testing::LocalServer slow;
    std::mutex mutex;
    std::condition_variable released_cv;
    // Set by the receiver below and read by the slow handler on a server thread, both while
    // holding mutex.
    bool released = false;
    slow.server.Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
        std::unique_lock lock(mutex);
        // Waiting gives up the lock, so the receiver can set the flag. The limit of 20 seconds
        // lets the test end with a failure instead of hanging when the quick answer never comes.
        released_cv.wait_for(lock, std::chrono::seconds(20), [&] { return released; });
        res.set_content(released ? "late" : "held back", "text/plain");
    });
    slow.start();
    // The slow call comes first on purpose: a transport that answered in list order would have to
    // wait for it before sending the quick one.
    const json list = json::array({
        {{"id", 1}, {"kind", "service"}, {"name", "http.send"},
         {"args", {{"method", "GET"}, {"url", slow.url("/slow")}, {"headers", json::array()}, {"body", nullptr}, {"wholeBody", true}}}},
        {{"id", 2}, {"kind", "service"}, {"name", "app.info"}, {"args", json::object()}},
    });
    std::string body;
    std::vector<std::int64_t> order;
    httplib::Client client("127.0.0.1", transport.port());
    // Built by hand so that a POST can have a content receiver. The receiver sees the answer piece
    // by piece, whereas a plain Post returns only once the body is complete, too late to release
    // the slow call.
    httplib::Request req;
    req.method = "POST";
    req.path = "/__bridge/calls";
    req.headers = with_token();
    req.body = list.dump();
    req.set_header("Content-Type", "application/json");
    req.content_receiver = [&](const char* data, std::size_t size, std::uint64_t, std::uint64_t) {
        body.append(data, size);
        // Pieces need not match lines: one may hold half an answer or several. Each complete line
        // is taken out and any remainder stays in body until the next piece arrives.
        for (std::size_t nl; (nl = body.find('\n')) != std::string::npos; body.erase(0, nl + 1)) {
            order.push_back(json::parse(body.substr(0, nl))["id"].get<std::int64_t>());
            std::lock_guard lock(mutex);
            // Any completed answer releases the slow handler, which makes no difference after the
            // first time.
            released = true;
            released_cv.notify_all();
        }
        // Returning false would cancel the request.
        return true;
    };
    auto res = client.send(req);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    // The reverse of the list order: the quick call 2 came through while call 1 was still waiting.
    EXPECT_EQ(order, (std::vector<std::int64_t>{2, 1}));
}

TEST_F(BrowserTransportTest, ServesTheEmbeddedUiWithItsFallback) {
    httplib::Client client("127.0.0.1", transport.port());
    // The path /login names no embedded file and gets the start page, as a single-page UI needs
    // when it is reloaded on one of its own routes. The query plays no part in finding the file.
    const struct { const char* path; const char* type; const char* contains; } cases[] = {
        {"/", "text/html; charset=utf-8", "<title>Lumora shell fixture</title>"},
        {"/login?token=abc", "text/html; charset=utf-8", "<title>Lumora shell fixture</title>"},
        {"/assets/fixture.js", "text/javascript; charset=utf-8", "__lumoraBridge"},
        {"/assets/fixture.css", "text/css; charset=utf-8", "font-family"},
    };
    for (const auto& c : cases) {
        auto res = client.Get(c.path);
        ASSERT_TRUE(res) << c.path;
        EXPECT_EQ(res->status, 200) << c.path;
        EXPECT_EQ(res->get_header_value("Content-Type"), c.type) << c.path;
        EXPECT_NE(res->body.find(c.contains), std::string::npos) << c.path;
    }
}

TEST_F(BrowserTransportTest, EventsReachTheEventStream) {
    std::string received;
    // Reads on its own thread because Get does not return while the stream stays open, and this
    // thread has to emit in the meantime.
    std::thread reader([&] {
        httplib::Client client("127.0.0.1", transport.port());
        client.Get("/__bridge/events?token=" + transport.token(), [&](const char* data, std::size_t size) {
            received.append(data, size);
            // Returning false makes the client drop the connection, which is what ends an
            // otherwise endless stream. The blank line marks the end of an event.
            return received.find("\n\n") == std::string::npos;  // stop after the first event
        });
    });
    // Emit until the stream has subscribed and passed one on.
    for (int i = 0; i < 100 && received.empty(); ++i) {
        events.emit("scan-folders-changed", {{"input", true}, {"output", false}});
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Joining first makes sure that the reader has finished with received before it is compared.
    reader.join();
    // Compares the first event only, since a later emit may have arrived in the same piece. The 2
    // added to the position keeps the blank line in the comparison.
    EXPECT_EQ(received.substr(0, received.find("\n\n") + 2),
              "data: {\"event\":\"scan-folders-changed\",\"payload\":{\"input\":true,\"output\":false}}\n\n");
}

}  // namespace
}  // namespace lumora::shell
