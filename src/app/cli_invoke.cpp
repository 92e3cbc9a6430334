// `lumora invoke`: runs commands of the table through the same dispatcher as the UI's bridge.
#include <iostream>
#include <mutex>
#include <string>

#include "app/cli.hpp"
#include "host/command_table.hpp"
#include "host/dispatcher.hpp"
#include "host/error_fields.hpp"
#include "host/json_input.hpp"

namespace lumora::cli {
namespace {

using nlohmann::ordered_json;

// Standard output is shared by answers and by events arriving from other threads.
std::mutex output_mutex;

// Holds the lock through the dump and the flush, so lines written from different threads never
// mix. The flush hands each line to a reading process at once, and the replace handler turns
// invalid UTF-8 into U+FFFD where the default one would throw.
void write_line(const ordered_json& line) {
    std::lock_guard lock(output_mutex);
    std::cout << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n' << std::flush;
}

class LineEventSink final : public host::EventSink {
public:
    void emit(const std::string& name, const ordered_json& payload) override {
        ordered_json line;
        line["event"] = name;
        line["payload"] = payload;
        write_line(line);
    }
};

// Writes one answer for each non-blank input line, in input order, since every call is waited for
// before the next line is read. A bad request is answered with an "error" and the loop goes on;
// end of input returns 0 even when requests failed. All lines share one managed state.
int invoke_lines() {
    // The sink outlives the managed state: a watcher still running at exit emits into it.
    LineEventSink events;
    host::ManagedState state;
    host::Dispatcher dispatcher(state, events);
    std::string text;
    while (std::getline(std::cin, text)) {
        // A blank line gets no answer; "\r" counts as blank so that input with CRLF line ends
        // behaves alike.
        if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
        ordered_json answer;
        auto request = host::parse_json_input(text);
        if (!request) {
            answer["error"] = request.error();
        } else if (!request->is_object() || !request->contains("command") || !(*request)["command"].is_string()) {
            answer["error"] = "invalid request line: expected {\"command\": NAME, \"args\": {...}}";
        } else {
            // Refers into `request`, which lives until the end of this turn of the loop.
            const auto& name = (*request)["command"].get_ref<const std::string&>();
            const nlohmann::json args = request->contains("args") ? (*request)["args"] : nlohmann::json::object();
            auto result = dispatcher.call_and_wait(name, args);
            if (result) answer["ok"] = std::move(result).value();
            else host::put_error(answer, result.failure());
        }
        write_line(answer);
    }
    return 0;
}

}  // namespace

// Exit code 2 means that the command was never run (wrong usage, unknown name, unreadable JSON), 1
// that it ran into an error, 0 that its result is on standard output.
int invoke(const Arguments& args) {
    // Only a lone "--lines" selects this mode; with a second argument it is looked up as a command
    // name.
    if (args.size() == 1 && args[0] == "--lines") return invoke_lines();
    if (args.empty() || args.size() > 2) {
        std::cerr << "usage: lumora invoke COMMAND [ARGS_JSON] | lumora invoke --lines\n";
        return 2;
    }
    const std::string& name = args[0];
    if (!host::find_command(name)) {
        std::cerr << host::unknown_command_message(name) << '\n';
        return 2;
    }
    nlohmann::json command_args = nlohmann::json::object();
    if (args.size() == 2) {
        auto parsed = host::parse_json_input(args[1]);
        if (!parsed) {
            std::cerr << "ARGS_JSON: " << parsed.error() << '\n';
            return 2;
        }
        command_args = std::move(parsed).value();
    }
    host::NullEventSink events;
    host::ManagedState state;
    host::Dispatcher dispatcher(state, events);
    auto result = dispatcher.call_and_wait(name, command_args);
    if (!result) {
        std::cerr << result.error() << '\n';
        return 1;
    }
    std::cout << result->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    return 0;
}

}  // namespace lumora::cli
