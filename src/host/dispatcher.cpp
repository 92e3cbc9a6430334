/*
 * Looks a command up by name and hands its answer back through a future, whichever thread runs it.
 * Main commands finish before call returns; for the others a job on the task pool takes the
 * arguments, then runs the body itself or passes it on to the worker pool. Exceptions thrown on
 * the way become failures in run_guarded.
 */
#include "host/dispatcher.hpp"

#include <algorithm>
#include <exception>
#include <thread>

#include "host/command_table.hpp"

namespace lumora::host {
namespace {

constexpr std::size_t kTaskThreads = 4;
// At least 8, and one per core: a backlog's sheets are read side by side, beside uploads and listings.
std::size_t worker_threads() { return std::max<std::size_t>(8, std::thread::hardware_concurrency()); }

std::future<Answer> ready(Answer answer) {
    std::promise<Answer> p;
    p.set_value(std::move(answer));
    return p.get_future();
}

}  // namespace

Answer run_guarded(const std::function<Answer()>& work) {
    try {
        return work();
    } catch (const std::exception& e) {
        return fail(std::string("background task panicked: ") + e.what());
    } catch (...) {
        return fail("background task panicked: unknown failure");
    }
}

std::string unknown_command_message(std::string_view name) {
    return "command " + std::string(name) + " not found";
}

Dispatcher::Dispatcher(ManagedState& state, EventSink& events, const std::vector<Command>* table)
    : table_(table ? *table : command_table()),
      state_(state), events_(events), tasks_(kTaskThreads), workers_(worker_threads()) {}

// The first match in table order wins. The pointer leads into table_, which is only a reference,
// so the table must outlive the dispatcher and stay unchanged while commands run.
const Command* Dispatcher::find(std::string_view name) const {
    for (const auto& command : table_) {
        if (command.name == name) return &command;
    }
    return nullptr;
}

std::future<Answer> Dispatcher::call(std::string_view name, const nlohmann::json& args, CallingWindow* window) {
    const Command* command = find(name);
    if (!command) return ready(fail(unknown_command_message(name)));

    if (command->runs_on == RunsOn::Main) {
        return ready(run_guarded([&]() -> Answer {
            auto taken = take_args(command->name, command->args, args);
            if (!taken) return taken.failure();
            CommandContext ctx{state_, events_, window};
            return command->body(*taken, ctx);
        }));
    }

    // Shared because either the task job or the worker job it posts gives the answer; only one of
    // them may, as a second set_value throws.
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    // args is copied, since the caller's object may be gone when the job runs; window is a bare
    // pointer and must stay valid until the future is ready.
    tasks_.post([this, command, args, window, promise] {
        auto taken = run_guarded([&]() -> Answer {
            auto result = take_args(command->name, command->args, args);
            if (!result) return result.failure();
            auto shared = std::make_shared<Args>(std::move(result).value());
            if (command->runs_on == RunsOn::Task) {
                CommandContext ctx{state_, events_, window};
                promise->set_value(run_guarded([&] { return command->body(*shared, ctx); }));
                // Null only tells the code below that the promise is dealt with; a failure of the
                // body has already gone out through it.
                return nlohmann::ordered_json();
            }
            // Checks run before anything is posted to workers_, so a refused command never waits
            // for a free worker.
            if (command->checks) {
                auto checked = command->checks(*shared);
                if (!checked) return checked.failure();
            }
            workers_.post([this, command, shared, window, promise] {
                CommandContext ctx{state_, events_, window};
                promise->set_value(run_guarded([&] { return command->body(*shared, ctx); }));
            });
            return nlohmann::ordered_json();
        });
        // Only a failure before the body was handed on answers here.
        if (!taken) promise->set_value(std::move(taken));
    });
    return future;
}

}  // namespace lumora::host
