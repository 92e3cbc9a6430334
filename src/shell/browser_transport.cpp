#include "shell/browser_transport.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>

#include <httplib.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include "host/json_input.hpp"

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

}  // namespace

BrowserTransport::BrowserTransport(Bridge& bridge, Platform& platform, EventHub& events, EmbeddedTable ui,
                                   std::string token)
    : bridge_(bridge), platform_(platform), events_(events), ui_(ui), token_(std::move(token)),
      server_(std::make_unique<httplib::Server>()) {}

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
    server_->set_payload_max_length(host::kMaxJsonBytes);

    // Host and Origin must name this server: a page of any other site (or a rebound DNS name)
    // never reaches a handler.
    server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        const std::string port = std::to_string(port_);
        const std::string host = req.get_header_value("Host");
        if (host != "127.0.0.1:" + port && host != "localhost:" + port) {
            refuse(res, 403, "foreign host");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (req.has_header("Origin")) {
            const std::string origin = req.get_header_value("Origin");
            if (origin != "http://127.0.0.1:" + port && origin != "http://localhost:" + port) {
                refuse(res, 403, "foreign origin");
                return httplib::Server::HandlerResponse::Handled;
            }
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    server_->Post("/__bridge/call", [this](const httplib::Request& req, httplib::Response& res) {
        if (!same_secret(req.get_header_value("X-Lumora-Token"), token_)) return refuse(res, 401, "missing or wrong token");
        auto parsed = parse_call(req.body);
        if (auto* bad = std::get_if<BadCall>(&parsed)) {
            res.status = 400;
            res.set_content(error_message(bad->id, bad->reason), "application/json");
            return;
        }
        // The bridge runs on the main queue; this server thread waits for its answer.
        auto answer = std::make_shared<std::promise<std::string>>();
        auto future = answer->get_future();
        platform_.post_to_main([this, call = std::get<BridgeCall>(std::move(parsed)), answer] {
            bridge_.handle(call, nullptr, [answer](std::string message) { answer->set_value(std::move(message)); });
        });
        res.status = 200;
        res.set_header("Cache-Control", "no-store");
        res.set_content(future.get(), "application/json");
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
        auto file = serve_embedded(ui_, req.path);
        if (!file) {
            res.status = 404;
            res.set_content(ui_.empty() ? "this build carries no UI\n" : "not found\n", "text/plain; charset=utf-8");
            return;
        }
        res.set_content(std::move(file->bytes), file->content_type);
    });
}

}  // namespace lumora::shell
