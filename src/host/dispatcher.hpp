// Runs commands by exact name: takes the arguments (refusing bad ones before any work), runs the
// command where its table entry says, and turns an unexpected failure of a body into
// "background task panicked: {}" so that the host keeps serving.
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

#include "host/command.hpp"
#include "host/worker_pool.hpp"

namespace lumora::host {

class Dispatcher {
public:
    // `table` defaults to the application's command table; tests may pass their own.
    Dispatcher(ManagedState& state, EventSink& events, const std::vector<Command>* table = nullptr);

    // Starts a command. Main commands run to completion on the calling thread (which the transport
    // makes its main thread); the others run on the task and worker pools.
    // An unknown name is refused without touching anything.
    std::future<Answer> call(std::string_view name, const nlohmann::json& args, CallingWindow* window = nullptr);

    // Convenience for callers that wait anyway (the command line, tests).
    Answer call_and_wait(std::string_view name, const nlohmann::json& args, CallingWindow* window = nullptr) {
        return call(name, args, window).get();
    }

private:
    const Command* find(std::string_view name) const;

    const std::vector<Command>& table_;
    ManagedState& state_;
    EventSink& events_;
    WorkerPool tasks_;
    WorkerPool workers_;
};

// Runs `work`; anything it throws becomes "background task panicked: …", so that the host keeps
// serving (commands and the bridge's services alike).
Answer run_guarded(const std::function<Answer()>& work);

// Text of a refused unknown command.
std::string unknown_command_message(std::string_view name);

}  // namespace lumora::host
