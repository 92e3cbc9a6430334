#include "shell/browser_transport.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <thread>
#include <variant>

#include <httplib.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include "shell/connection_threads.hpp"
#include "shell/refused_connection.hpp"

namespace lumora::shell {

struct EventHub::Subscriber {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::string> messages;
    bool closed = false;
};

void EventHub::emit(const std::string& name, const nlohmann::ordered_json& payload) {
    const std::string message = event_message(name, payload);
    std::lock_guard lock(mutex_);
    for (auto it = subscribers_.begin(); it != subscribers_.end();) {
        auto subscriber = it->lock();
        if (!subscriber) {
            it = subscribers_.erase(it);
            continue;
        }
        {
            std::lock_guard held(subscriber->mutex);
            subscriber->messages.push_back(message);
        }
        subscriber->wake.notify_all();
        ++it;
    }
}

std::shared_ptr<EventHub::Subscriber> EventHub::subscribe() {
    auto subscriber = std::make_shared<Subscriber>();
    std::lock_guard lock(mutex_);
    subscriber->closed = closed_;
    subscribers_.push_back(subscriber);
    return subscriber;
}

void EventHub::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    for (auto& weak : subscribers_) {
        if (auto subscriber = weak.lock()) {
            {
                std::lock_guard held(subscriber->mutex);
                subscriber->closed = true;
            }
            subscriber->wake.notify_all();
        }
    }
}

std::string new_bridge_token() {
    unsigned char bytes[32];
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random source for the bridge token");
    static constexpr char kHex[] = "0123456789abcdef";
    std::string token;
    for (unsigned char b : bytes) {
        token += kHex[b >> 4];
        token += kHex[b & 15];
    }
    return token;
}

namespace {

bool same_secret(const std::string& given, const std::string& token) {
    return given.size() == token.size() && CRYPTO_memcmp(given.data(), token.data(), token.size()) == 0;
}

void refuse(httplib::Response& res, int status, const std::string& why) {
    res.status = status;
    res.set_content(error_message(std::nullopt, why), "application/json");
}

// A refusal made from the headers: the body that follows them is never read, so the connection
// cannot carry another request. Once the answer is written (the releaser of its body runs then,
// on this connection's thread), the connection is ended.
void refuse_and_close(const httplib::Request& req, httplib::Response& res, int status, const std::string& why) {
    res.status = status;
    res.set_header("Connection", "close");
    auto body = std::make_shared<const std::string>(error_message(std::nullopt, why));
    res.set_content_provider(
        body->size(), "application/json",
        [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            return sink.write(body->data() + offset, length);
        },
        [port = req.local_port, peer = req.remote_addr, peer_port = req.remote_port](bool) {
            end_connection(port, peer.c_str(), peer_port);
        });
}

// Bytes sent as they are, with their length. httplib compresses a body set with set_content again
// for every request that accepts compression; a body from a provider of known length it leaves alone.
void send_as_is(httplib::Response& res, std::shared_ptr<const std::string> bytes, const std::string& content_type) {
    const std::size_t size = bytes->size();
    res.set_content_provider(size, content_type,
                             [bytes = std::move(bytes)](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 return sink.write(bytes->data() + offset, length);
                             });
}

void send_as_is(httplib::Response& res, std::string_view bytes, const std::string& content_type) {
    res.set_content_provider(bytes.size(), content_type,
                             [bytes](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 return sink.write(bytes.data() + offset, length);
                             });
}

bool accepts_brotli(const httplib::Request& req) {
    // A coding list such as "gzip, deflate, br"; "br;q=0" refuses it.
    const std::string accepted = req.get_header_value("Accept-Encoding");
    std::size_t at = 0;
    while (at < accepted.size()) {
        std::size_t end = accepted.find(',', at);
        if (end == std::string::npos) end = accepted.size();
        std::string item = accepted.substr(at, end - at);
        at = end + 1;
        item.erase(0, item.find_first_not_of(" \t"));
        const std::size_t params = item.find(';');
        std::string coding = item.substr(0, params);
        coding.erase(coding.find_last_not_of(" \t") + 1);
        if (coding != "br") continue;
        if (params == std::string::npos) return true;
        std::string q = item.substr(params + 1);
        q.erase(std::remove(q.begin(), q.end(), ' '), q.end());
        return !(q == "q=0" || q == "q=0." || q == "q=0.0" || q == "q=0.00" || q == "q=0.000");
    }
    return false;
}

// How long a connection may wait for the next byte of a request, and an idle keep-alive connection
// for its next request. The page talks to a server on the same machine: its bytes never take long.
// The server library waits for a keep-alive connection's next request by waking about 90 times a
// second, so an idle page's few calls (a handful every 30 s) kept the host awake for seconds after
// each; while a batch runs the calls follow each other far faster than this.
constexpr time_t kReadTimeoutSeconds = 3;
constexpr time_t kKeepAliveSeconds = 1;
// Connections served at once; more wait for a free thread. Far above what a browser opens to one
// host (six per host, plus the event stream).
constexpr std::size_t kMaxConnectionThreads = 256;

// A call list's body: a JSON array of 1 to kMaxCallsAtOnce call messages, each parsed as it would be
// alone. The error is the reason the whole list is refused.
std::variant<std::vector<std::variant<BridgeCall, BadCall>>, std::string> parse_call_list(const std::string& body) {
    auto list = nlohmann::json::parse(body, nullptr, false);
    if (!list.is_array()) return std::string("a call list must be a JSON array of call messages");
    if (list.empty() || list.size() > kMaxCallsAtOnce) {
        return "a call list holds 1 to " + std::to_string(kMaxCallsAtOnce) + " calls";
    }
    std::vector<std::variant<BridgeCall, BadCall>> calls;
    calls.reserve(list.size());
    for (const auto& item : list) calls.push_back(parse_call(item.dump()));
    return calls;
}

// The answers of a call list, in the order they are ready, and the threads still making them.
struct AnswerLines {
    std::mutex mutex;
    std::condition_variable ready_cv;
    std::string ready;        // answer lines not yet written
    std::size_t pending = 0;  // calls not yet answered
    std::vector<std::thread> workers;

    void expect() {
        std::lock_guard lock(mutex);
        ++pending;
    }
    // An answer (or a refusal of a call that was never expected) is ready.
    void add(std::string message, bool expected = true) {
        {
            std::lock_guard lock(mutex);
            ready += message;
            ready += '\n';
            if (expected && pending > 0) --pending;
        }
        ready_cv.notify_one();
    }
    // Waits for the next answers; false once every answer has been taken.
    bool take(std::string& lines) {
        std::unique_lock lock(mutex);
        ready_cv.wait(lock, [&] { return !ready.empty() || pending == 0; });
        if (ready.empty()) return false;
        lines.swap(ready);
        return true;
    }
};

}  // namespace

BrowserTransport::BrowserTransport(Bridge& bridge, Platform& platform, EventHub& events, EmbeddedTable ui,
                                   std::string token)
    : bridge_(bridge), platform_(platform), events_(events), ui_(ui), token_(std::move(token)),
      server_(std::make_unique<httplib::Server>()) {
    server_->new_task_queue = [] { return new ConnectionThreads(kMaxConnectionThreads); };
    server_->set_read_timeout(kReadTimeoutSeconds, 0);
    server_->set_write_timeout(10, 0);
    server_->set_keep_alive_timeout(kKeepAliveSeconds);
    // An answer goes out as headers and body in separate writes; with Nagle's algorithm the body
    // waits for the browser's delayed acknowledgement of the headers, about 40 ms on every call of
    // a reused connection.
    server_->set_tcp_nodelay(true);
    // Only SO_REUSEADDR (no SO_REUSEPORT): a second server on a port in use fails to bind instead
    // of sharing the port's connections with the first.
    server_->set_socket_options([this](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        listen_socket_ = sock;
    });
}

BrowserTransport::~BrowserTransport() { stop(); }

std::string BrowserTransport::address() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/?token=" + token_;
}

Result<int> BrowserTransport::start(int port) {
    if (port < 0 || port > 65535) return fail("invalid port " + std::to_string(port));
    install_routes();
    const int bound = port == 0 ? server_->bind_to_any_port("127.0.0.1") : (server_->bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound <= 0) return fail("cannot listen on 127.0.0.1:" + std::to_string(port));
    port_ = bound;
    // httplib listens with a backlog of 5: a burst of connections (a page's assets, or sockets left
    // idle on purpose) would have the next ones wait for a SYN retry, a second or more. Listening
    // again on the bound socket raises the queue to the system's maximum.
    if (listen_socket_ >= 0) ::listen(listen_socket_, SOMAXCONN);
    thread_ = std::thread([this] {
        server_->listen_after_bind();
        listen_ended_ = true;
    });
    // A stop() before the loop runs would be lost, so start() returns only once it does.
    while (!server_->is_running() && !listen_ended_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return port_;
}

void BrowserTransport::stop() {
    events_.close();
    if (server_) server_->stop();
    if (thread_.joinable()) thread_.join();
}

void BrowserTransport::install_routes() {
    server_->set_payload_max_length(kMaxCallBytes);
    // The UI's policy (what the page may load and talk to), and no page of another site may show
    // ours in a frame (and trick the user into clicking in it).
    server_->set_default_headers({{"Content-Security-Policy", content_security_policy_of(ui_) + "; frame-ancestors 'none'"},
                                  {"X-Frame-Options", "DENY"}});

    // Everything that can be refused from the headers is refused here, before httplib reads a body:
    // Host and Origin must name this server (no page of another site, no rebound DNS name), a call
    // must carry the token, and its body must have a stated length within the limit.
    server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        const std::string port = std::to_string(port_);
        const std::string host = req.get_header_value("Host");
        if (host != "127.0.0.1:" + port && host != "localhost:" + port) {
            refuse_and_close(req, res, 403, "foreign host");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (req.has_header("Origin")) {
            const std::string origin = req.get_header_value("Origin");
            if (origin != "http://127.0.0.1:" + port && origin != "http://localhost:" + port) {
                refuse_and_close(req, res, 403, "foreign origin");
                return httplib::Server::HandlerResponse::Handled;
            }
        }
        if (req.path == "/__bridge/call" || req.path == "/__bridge/calls") {
            if (!same_secret(req.get_header_value("X-Lumora-Token"), token_)) {
                refuse_and_close(req, res, 401, "missing or wrong token");
                return httplib::Server::HandlerResponse::Handled;
            }
            // A body of unstated length (chunked) could only be measured by reading it.
            if (req.has_header("Transfer-Encoding")) {
                refuse_and_close(req, res, 411, "a call needs a Content-Length");
                return httplib::Server::HandlerResponse::Handled;
            }
            const std::string length = req.get_header_value("Content-Length");  // none: no body
            if (length.size() > 12 || length.find_first_not_of("0123456789") != std::string::npos ||
                (!length.empty() && std::stoull(length) > kMaxCallBytes)) {
                refuse_and_close(req, res, 413, "call larger than " + std::to_string(kMaxCallBytes >> 20) + " MiB");
                return httplib::Server::HandlerResponse::Handled;
            }
        } else if (req.has_header("Content-Length") || req.has_header("Transfer-Encoding")) {
            // Nothing else takes a body.
            const std::string length = req.get_header_value("Content-Length");
            if (req.has_header("Transfer-Encoding") || (length != "0" && !length.empty())) {
                refuse_and_close(req, res, 413, "this address takes no body");
                return httplib::Server::HandlerResponse::Handled;
            }
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    server_->Post("/__bridge/call", [this](const httplib::Request& req, httplib::Response& res) {
        auto parsed = parse_call(req.body);
        if (auto* bad = std::get_if<BadCall>(&parsed)) {
            res.status = 400;
            res.set_content(error_message(bad->id, bad->reason), "application/json");
            return;
        }
        auto call = std::get<BridgeCall>(std::move(parsed));
        std::string message;
        if (bridge_.needs_main(call)) {
            // Main commands and services run on the main queue; this connection's thread waits.
            auto answer = std::make_shared<std::promise<std::string>>();
            auto future = answer->get_future();
            platform_.post_to_main([this, call = std::move(call), answer] {
                bridge_.handle(call, nullptr, [answer](std::string text) { answer->set_value(std::move(text)); });
            });
            message = future.get();
        } else {
            // Everything else is answered from this connection's own thread.
            message = bridge_.answer_here(call);
        }
        res.status = 200;
        res.set_header("Cache-Control", "no-store");
        send_as_is(res, std::make_shared<const std::string>(std::move(message)), "application/json");
    });

    // Several calls in one request: a JSON array of call messages. Each runs as it would alone (main
    // calls on the main queue, the others each on a thread of its own), and its answer goes out as
    // one line of the chunked response as soon as it is ready, so a slow call never holds back a
    // quick one. The page sends the calls it makes in one task this way: one request instead of many.
    server_->Post("/__bridge/calls", [this](const httplib::Request& req, httplib::Response& res) {
        auto calls = parse_call_list(req.body);
        if (auto* bad = std::get_if<std::string>(&calls)) {
            res.status = 400;
            res.set_content(error_message(std::nullopt, *bad), "application/json");
            return;
        }
        auto answers = std::make_shared<AnswerLines>();
        for (auto& parsed : std::get<std::vector<std::variant<BridgeCall, BadCall>>>(calls)) {
            if (auto* bad = std::get_if<BadCall>(&parsed)) {
                // One without an id cannot be answered; the page reads its call as unanswered.
                if (bad->id) answers->add(error_message(bad->id, bad->reason), false);
                continue;
            }
            answers->expect();
            auto call = std::get<BridgeCall>(std::move(parsed));
            if (bridge_.needs_main(call)) {
                platform_.post_to_main([this, call = std::move(call), answers] {
                    bridge_.handle(call, nullptr, [answers](std::string text) { answers->add(std::move(text)); });
                });
            } else {
                answers->workers.emplace_back([this, call = std::move(call), answers] { answers->add(bridge_.answer_here(call)); });
            }
        }
        res.status = 200;
        res.set_header("Cache-Control", "no-store");
        res.set_chunked_content_provider(
            "application/x-ndjson",
            [answers](std::size_t, httplib::DataSink& sink) {
                std::string lines;
                if (!answers->take(lines)) {
                    sink.done();
                    return true;
                }
                return sink.write(lines.data(), lines.size());
            },
            // Runs on this connection's thread once the response ended (or its peer left): the
            // calls still running finish before their threads are let go.
            [answers](bool) {
                for (auto& worker : answers->workers) worker.join();
            });
    });

    server_->Get("/__bridge/events", [this](const httplib::Request& req, httplib::Response& res) {
        if (!same_secret(req.get_param_value("token"), token_)) return refuse(res, 401, "missing or wrong token");
        auto subscriber = events_.subscribe();
        res.set_header("Cache-Control", "no-store");
        res.set_chunked_content_provider("text/event-stream", [subscriber](std::size_t, httplib::DataSink& sink) {
            std::unique_lock lock(subscriber->mutex);
            subscriber->wake.wait_for(lock, std::chrono::seconds(15),
                                      [&] { return subscriber->closed || !subscriber->messages.empty(); });
            if (subscriber->closed) return false;
            std::string text;
            if (subscriber->messages.empty()) text = ": keep-alive\n\n";  // lets a closed connection show
            while (!subscriber->messages.empty()) {
                text += "data: " + subscriber->messages.front() + "\n\n";
                subscriber->messages.pop_front();
            }
            lock.unlock();
            return sink.write(text.data(), text.size());
        });
    });

    server_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
        const EmbeddedFile* file = resolve_embedded(ui_, req.path);
        if (!file) {
            res.status = 404;
            res.set_content(ui_.empty() ? "this build carries no UI\n" : "not found\n", "text/plain; charset=utf-8");
            return;
        }
        const std::string content_type(file->content_type);
        // The page carries the token in its address: no cache may keep it.
        if (content_type.rfind("text/html", 0) == 0) res.set_header("Cache-Control", "no-store");
        res.set_header("Vary", "Accept-Encoding");
        // The stored brotli bytes go out as they are to a browser that takes brotli.
        if (accepts_brotli(req)) {
            res.set_header("Content-Encoding", "br");
            send_as_is(res, file->compressed, content_type);
            return;
        }
        auto bytes = decompress_brotli(file->compressed);
        if (!bytes) {
            res.status = 500;
            res.set_content("damaged file in the build\n", "text/plain; charset=utf-8");
            return;
        }
        send_as_is(res, std::make_shared<const std::string>(std::move(*bytes)), content_type);
    });
}

}  // namespace lumora::shell
