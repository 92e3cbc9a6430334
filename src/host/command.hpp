// One entry of the command table: the name the UI calls, the arguments taken in order, where the
// command runs and what it does.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "host/args.hpp"
#include "host/event_sink.hpp"
#include "host/managed_state.hpp"

namespace lumora::host {

// A command's answer: one JSON value, or an error (its text and its kind).
using Answer = Result<nlohmann::ordered_json>;

enum class RunsOn {
    Main,    // synchronously on the main thread (quick work only)
    Task,    // in the command's task
    Worker,  // arguments and checks in the task, the body on the blocking worker pool
};

// The window that called a command, for the commands that act on it. The desktop shell implements
// it; other transports have none.
class CallingWindow {
public:
    virtual ~CallingWindow() = default;
    virtual Status set_theme(bool dark) = 0;
};

struct CommandContext {
    ManagedState& state;
    EventSink& events;
    CallingWindow* window = nullptr;
};

struct Command {
    std::string name;
    std::vector<ArgSpec> args;
    RunsOn runs_on = RunsOn::Worker;
    // Worker commands only: checks that need no file access, run in the task before the body.
    std::function<Status(const Args&)> checks;
    std::function<Answer(const Args&, CommandContext&)> body;
};

}  // namespace lumora::host
