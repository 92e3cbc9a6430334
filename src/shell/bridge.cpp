/*
 * Takes call messages from a window or a connection thread, decides whether they may run, runs
 * them and builds the JSON answers. A text goes through parse_call, then `refusal`, and then to a
 * service or the dispatcher. `handle` answers at once when the result is ready and otherwise
 * leaves the waiting to a detached thread, which posts the reply to the main thread; answer_here
 * does the waiting on its caller's thread instead. The shared state is the count of running calls,
 * guarded by the mutex, which the destructor waits on.
 */
#include "shell/bridge.hpp"

#include <exception>
#include <thread>

#include "host/error_fields.hpp"
#include "host/json_input.hpp"

namespace lumora::shell {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Compact, on one line. Bytes that are not valid UTF-8 are replaced, since strict dumping would
// throw, and answer_later builds its message outside run_guarded on a thread where an escaping
// exception ends the program.
std::string dump(const ordered_json& message) {
    return message.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

// The id is read before the other fields so that each later complaint can carry it and be
// answered.
std::variant<BridgeCall, BadCall> parse_call(std::string_view text) {
    auto parsed = host::parse_json_input(text);
    if (!parsed) return BadCall{std::nullopt, "malformed bridge message: " + parsed.error()};
    const json& message = *parsed;
    if (!message.is_object()) return BadCall{std::nullopt, "malformed bridge message: expected an object"};

    std::optional<std::int64_t> id;
    auto id_it = message.find("id");
    // Zero, negative and fractional ids are refused; so is an unsigned one beyond the signed
    // 64-bit range, which turns negative in the conversion.
    if (id_it != message.end() && id_it->is_number_integer() && id_it->get<std::int64_t>() > 0) {
        id = id_it->get<std::int64_t>();
    }
    if (!id) return BadCall{std::nullopt, "malformed bridge message: `id` must be a positive integer"};

    auto kind_it = message.find("kind");
    if (kind_it == message.end() || !kind_it->is_string() ||
        (*kind_it != "command" && *kind_it != "service")) {
        return BadCall{id, "malformed bridge message: `kind` must be \"command\" or \"service\""};
    }
    auto name_it = message.find("name");
    if (name_it == message.end() || !name_it->is_string()) {
        return BadCall{id, "malformed bridge message: `name` must be a string"};
    }
    auto args_it = message.find("args");
    if (args_it == message.end() || !args_it->is_object()) {
        return BadCall{id, "malformed bridge message: `args` must be an object"};
    }
    return BridgeCall{*id, *kind_it == "command" ? BridgeCall::Kind::Command : BridgeCall::Kind::Service,
                      name_it->get<std::string>(), *args_it};
}

// Writes the id and then either `ok` with the value or the fields put_error adds for the failure.
// ordered_json keeps them in that order.
std::string answer_message(std::int64_t id, const host::Answer& answer) {
    ordered_json message;
    message["id"] = id;
    if (answer) message["ok"] = answer.value();
    else host::put_error(message, answer.failure());
    return dump(message);
}

std::string error_message(std::optional<std::int64_t> id, const std::string& error) {
    ordered_json message;
    if (id) message["id"] = *id;
    message["error"] = error;
    return dump(message);
}

std::string event_message(const std::string& name, const ordered_json& payload) {
    ordered_json message;
    message["event"] = name;
    message["payload"] = payload;
    return dump(message);
}

std::string denied_command_message(std::string_view name) {
    return "command " + std::string(name) + " is not allowed in this window";
}

std::string unknown_service_message(std::string_view name) {
    return "service " + std::string(name) + " not found";
}

// Keeps references only, so all five objects must outlive the bridge.
Bridge::Bridge(host::Dispatcher& dispatcher, const std::vector<host::Command>& table,
               const host::Capability& capability, const ServiceTable& services, Platform& platform)
    : dispatcher_(dispatcher), table_(table), capability_(capability), services_(services), platform_(platform) {}

// Worker threads are detached and use `this`, so waiting for the count to reach 0 stands in for
// joining them.
Bridge::~Bridge() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return waiting_ == 0; });
}

void Bridge::handle_text(std::string_view text, host::CallingWindow* window, Reply reply) {
    auto parsed = parse_call(text);
    if (auto* bad = std::get_if<BadCall>(&parsed)) {
        if (bad->id) reply(error_message(bad->id, bad->reason));
        return;
    }
    handle(std::get<BridgeCall>(parsed), window, std::move(reply));
}

// Existence is tested before permission, so an unknown command is not reported as a denied one.
// The capability is asked about commands only; a service just has to be in the table. An empty
// result means the call may go ahead.
std::optional<std::string> Bridge::refusal(const BridgeCall& call) const {
    if (call.kind == BridgeCall::Kind::Service) {
        if (!services_.find(call.name)) return answer_message(call.id, fail(unknown_service_message(call.name)));
        return std::nullopt;
    }
    if (!find_command(call.name)) return answer_message(call.id, fail(host::unknown_command_message(call.name)));
    if (!capability_.allows(call.name)) return answer_message(call.id, fail(denied_command_message(call.name)));
    return std::nullopt;
}

const host::Command* Bridge::find_command(std::string_view name) const {
    for (const auto& command : table_) {
        if (command.name == name) return &command;
    }
    return nullptr;
}

// An unknown name gives false, so answer_here can deliver the refusal without the main thread. A
// denied main command still gives true and is refused in `handle`.
bool Bridge::needs_main(const BridgeCall& call) const {
    if (call.kind == BridgeCall::Kind::Service) {
        const Service* service = services_.find(call.name);
        return service && service->on_main;
    }
    const host::Command* command = find_command(call.name);
    return command && command->runs_on == host::RunsOn::Main;
}

void Bridge::handle(const BridgeCall& call, host::CallingWindow* window, Reply reply) {
    if (auto refused = refusal(call)) return reply(*refused);
    if (call.kind == BridgeCall::Kind::Service) {
        const Service* service = services_.find(call.name);
        // The pointer cannot be null here, because `refusal` has already found the name.
        if (service->on_main) {
            return reply(answer_message(call.id, host::run_guarded([&] { return service->run(call.args); })));
        }
        // Copied because `call` is only borrowed and may be gone before the thread runs.
        auto args = call.args;
        return answer_later(call.id, [service, args] { return service->run(args); }, std::move(reply));
    }
    // Main commands run to completion here, on the main thread; the future is then ready.
    auto future = std::make_shared<std::future<host::Answer>>(dispatcher_.call(call.name, call.args, window));
    // A finished command is answered directly, without starting a thread. The future sits in a
    // shared_ptr because std::function needs a copyable callable and a future can only be moved;
    // `get` is called once, in whichever branch is taken.
    if (future->wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
        return reply(answer_message(call.id, future->get()));
    }
    answer_later(call.id, [future] { return future->get(); }, std::move(reply));
}

// Meant for calls where needs_main is false. The dispatcher gets no window, and `get` blocks this
// thread until the command is done.
std::string Bridge::answer_here(const BridgeCall& call) {
    if (auto refused = refusal(call)) return *refused;
    {
        std::lock_guard lock(mutex_);
        // Counted like the detached work, so the bridge is not destroyed while this thread still
        // uses it.
        ++waiting_;
    }
    std::string message;
    if (call.kind == BridgeCall::Kind::Service) {
        const Service* service = services_.find(call.name);
        message = answer_message(call.id, host::run_guarded([&] { return service->run(call.args); }));
    } else {
        message = answer_message(call.id, host::run_guarded([&] { return dispatcher_.call(call.name, call.args, nullptr).get(); }));
    }
    std::lock_guard lock(mutex_);
    if (--waiting_ == 0) idle_.notify_all();
    return message;
}

// Runs `work` on a thread of its own (it may block: a command's future, an HTTP transfer, a
// download) and posts the answer to the main thread.
void Bridge::answer_later(std::int64_t id, std::function<host::Answer()> work, Reply reply) {
    {
        std::lock_guard lock(mutex_);
        // Raised before the thread starts; if the thread did it, the destructor could see 0 in
        // between and finish too early.
        ++waiting_;
    }
    std::thread([this, id, work = std::move(work), reply = std::move(reply)]() mutable {
        std::string message = answer_message(id, host::run_guarded(work));
        // The posted function holds the reply and the text but not `this`, so it may run after the
        // bridge is gone.
        platform_.post_to_main([reply = std::move(reply), message = std::move(message)] { reply(message); });
        std::lock_guard lock(mutex_);
        // The count falls once the answer is queued, not once it is delivered, so a destructor on
        // the main thread does not wait for its own queue. Notifying under the lock keeps the
        // destructor from destroying idle_ during the call.
        if (--waiting_ == 0) idle_.notify_all();
    }).detach();
}

}  // namespace lumora::shell
