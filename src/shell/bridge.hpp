// The command bridge, independent of how messages travel (docs/bridge.md): parses a call, checks
// the window's capability, runs the command through the dispatcher or the service from the
// service table, and hands the answer message back on the main thread. Transports (the web view's
// script-message channel, the browser transport's HTTP endpoint) only move the JSON texts.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/command_table.hpp"
#include "host/dispatcher.hpp"
#include "shell/platform.hpp"
#include "shell/service_table.hpp"

namespace lumora::shell {

struct BridgeCall {
    enum class Kind { Command, Service };
    std::int64_t id = 0;
    Kind kind = Kind::Command;
    std::string name;
    nlohmann::json args;
};

// A message that is not a call: the reason, and its id when one could be read (so that it can
// still be answered).
struct BadCall {
    std::optional<std::int64_t> id;
    std::string reason;
};

// Parses `{"id": N, "kind": "command" | "service", "name": TEXT, "args": OBJECT}`.
std::variant<BridgeCall, BadCall> parse_call(std::string_view text);

// The JSON texts of an answer and of an event message.
std::string answer_message(std::int64_t id, const host::Answer& answer);
std::string error_message(std::optional<std::int64_t> id, const std::string& error);
std::string event_message(const std::string& name, const nlohmann::ordered_json& payload);

// Text of a command refused by the window's capability, and of an unknown service.
std::string denied_command_message(std::string_view name);
std::string unknown_service_message(std::string_view name);

class Bridge {
public:
    using Reply = std::function<void(std::string answer_json)>;

    // `table` is the table the dispatcher runs (to tell unknown commands from denied ones).
    Bridge(host::Dispatcher& dispatcher, const std::vector<host::Command>& table, const host::Capability& capability,
           const ServiceTable& services, Platform& platform);
    // Waits for the answers still on their way to the main thread queue.
    ~Bridge();
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    // Called on the main thread. `reply` gets the answer's JSON text, on the main thread, once
    // (a call of "process.restart" never returns).
    void handle(const BridgeCall& call, host::CallingWindow* window, Reply reply);

    // Parses `text` and handles it; a malformed message is answered when it carries an id and
    // otherwise dropped.
    void handle_text(std::string_view text, host::CallingWindow* window, Reply reply);

    // Whether `call` must run on the main thread (a main command, a main service).
    bool needs_main(const BridgeCall& call) const;
    // Answers a call that does not need the main thread on the calling thread, which waits for it
    // (a connection thread of the browser transport): the call takes no trip through the main
    // queue and no thread of its own, which was most of a quick call's time.
    std::string answer_here(const BridgeCall& call);

private:
    void answer_later(std::int64_t id, std::function<host::Answer()> work, Reply reply);
    // The answer message refusing `call` (unknown name, or a command the capability denies).
    std::optional<std::string> refusal(const BridgeCall& call) const;
    const host::Command* find_command(std::string_view name) const;

    host::Dispatcher& dispatcher_;
    const std::vector<host::Command>& table_;
    const host::Capability& capability_;
    const ServiceTable& services_;
    Platform& platform_;

    std::mutex mutex_;
    std::condition_variable idle_;
    int waiting_ = 0;
};

}  // namespace lumora::shell
