// The browser transport of `lumora serve` (docs/bridge.md): a loopback-only HTTP server that serves
// the embedded UI and the bridge. Every bridge request must carry the per-launch token, and any
// request whose Host or Origin is not this server's own is refused, so that no other web page can
// reach the host's commands through the user's browser.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/event_sink.hpp"
#include "shell/bridge.hpp"
#include "shell/embedded_files.hpp"

namespace httplib {
class Server;
}

namespace lumora::shell {

// Fans events out to the connected event streams; events emitted while none is connected are dropped.
class EventHub final : public host::EventSink {
public:
    struct Subscriber;
    void emit(const std::string& name, const nlohmann::ordered_json& payload) override;
    std::shared_ptr<Subscriber> subscribe();
    void close();  // ends every stream

private:
    std::mutex mutex_;
    std::vector<std::weak_ptr<Subscriber>> subscribers_;
    bool closed_ = false;
};

// The largest call body taken: the biggest real call is an upload of a scanned PDF through
// `http.send`, its bytes in Base64 (4/3 of the host's 128 MiB bound on files it reads whole), plus
// the message around them. Blank pages and CSV exports are a few MiB.
constexpr std::size_t kMaxCallBytes = std::size_t(176) << 20;

// The most calls one request of a call list may carry (the page sends those it makes in one task).
constexpr std::size_t kMaxCallsAtOnce = 64;

// 32 random bytes in hexadecimal.
std::string new_bridge_token();

class BrowserTransport {
public:
    BrowserTransport(Bridge& bridge, Platform& platform, EventHub& events, EmbeddedTable ui,
                     std::string token = new_bridge_token());
    ~BrowserTransport();
    BrowserTransport(const BrowserTransport&) = delete;
    BrowserTransport& operator=(const BrowserTransport&) = delete;

    // Binds 127.0.0.1 (port 0: a free one) and serves on a thread of its own; answers the port.
    Result<int> start(int port);
    void stop();

    const std::string& token() const { return token_; }
    int port() const { return port_; }
    // The address printed for the user: http://127.0.0.1:PORT/?token=TOKEN
    std::string address() const;

private:
    void install_routes();

    Bridge& bridge_;
    Platform& platform_;
    EventHub& events_;
    EmbeddedTable ui_;
    std::string token_;
    int port_ = 0;
    int listen_socket_ = -1;  // seen when httplib creates it, for its backlog
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    std::atomic<bool> listen_ended_{false};
};

}  // namespace lumora::shell
