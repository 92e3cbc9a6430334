/*
 * Sends commands by name through a Dispatcher and checks what comes back, then tests the guarded
 * state and the JSON reader the commands depend on. A call looks the name up in the command table,
 * takes the arguments in table order, runs the body on the main, task or worker side, and delivers
 * an Answer through a future; call_and_wait waits for it. Bodies share ManagedState, whose pieces
 * are locked one by one and turn unusable when a holder fails. The last tests hand the dispatcher
 * a small table of failing bodies, to show that an exception becomes an error answer and later
 * calls are still served.
 */
#include "host/dispatcher.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "host/command_table.hpp"
#include "host/json_input.hpp"

namespace lumora::host {
namespace {

using nlohmann::json;

class DispatcherTest : public ::testing::Test {
protected:
    ManagedState state;
    NullEventSink events;
    Dispatcher dispatcher{state, events};
};

TEST_F(DispatcherTest, TableIsSortedUniqueAndPermissioned) {
    const auto& table = command_table();
    // Strictly less between neighbours proves order and uniqueness together.
    for (std::size_t i = 1; i < table.size(); ++i) EXPECT_LT(table[i - 1].name, table[i].name);
    for (const auto& command : table) {
        // A command added to the table also needs its permission in the capability, or this fails.
        EXPECT_TRUE(main_window_capability().allows(command.name)) << command.name;
        EXPECT_TRUE(command.body) << command.name;
    }
    EXPECT_EQ(allow_permission("finalize_scan"), "allow-finalize-scan");
    EXPECT_EQ(deny_permission("finalize_scan"), "deny-finalize-scan");
    EXPECT_FALSE(main_window_capability().allows("no_such_command"));
    Capability denied{{"allow-read-file-base64", "deny-read-file-base64"}};
    // With both permissions present, the denial wins.
    EXPECT_FALSE(denied.allows("read_file_base64"));
}

TEST_F(DispatcherTest, UnknownAndNearNamesAreRefused) {
    // Names must match byte for byte: another case, a trailing blank, camel case and an empty name
    // are all unknown.
    for (const char* name : {"no_such_command", "READ_FILE_BASE64", "read_file_base64 ", "readFileBase64", ""}) {
        auto answer = dispatcher.call_and_wait(name, json::object());
        ASSERT_FALSE(answer.ok()) << name;
        EXPECT_EQ(answer.error(), unknown_command_message(name));
    }
}

TEST_F(DispatcherTest, ArgumentErrorsComeBeforeAnyWork) {
    // An array in place of an object counts as having no keys, so arguments cannot be passed by
    // position.
    const struct { const char* command; json args; const char* message; } cases[] = {
        {"read_file_base64", json::object(),
         "invalid args `path` for command `read_file_base64`: command read_file_base64 missing required key path"},
        {"read_file_base64", {{"path", 5}},
         "invalid args `path` for command `read_file_base64`: invalid type: integer `5`, expected a string"},
        {"read_file_base64", {{"path", nullptr}},
         "invalid args `path` for command `read_file_base64`: invalid type: null, expected a string"},
        {"read_file_base64", json::array({"/etc/hostname"}),
         "invalid args `path` for command `read_file_base64`: command read_file_base64 missing required key path"},
        // Arguments are taken in table order: the first bad one is reported.
        {"write_text_file", {{"contents", 1}},
         "invalid args `path` for command `write_text_file`: command write_text_file missing required key path"},
        {"write_text_file", {{"path", "/tmp/nowhere/a.csv"}, {"contents", json::array()}},
         "invalid args `contents` for command `write_text_file`: invalid type: sequence, expected a string"},
    };
    for (const auto& c : cases) {
        auto answer = dispatcher.call_and_wait(c.command, c.args);
        ASSERT_FALSE(answer.ok()) << c.args;
        EXPECT_EQ(answer.error(), c.message);
    }
}

TEST_F(DispatcherTest, ManyCommandsInFlightAllAnswer) {
    std::vector<std::future<Answer>> answers;
    // All 200 calls are started before the first answer is awaited. The path does not exist, so
    // each has to fail; an answer that got lost would leave get() waiting.
    for (int i = 0; i < 200; ++i) answers.push_back(dispatcher.call("read_file_base64", {{"path", "/nonexistent"}}));
    for (auto& a : answers) EXPECT_FALSE(a.get().ok());
}

TEST(GuardedState, FailureWhileHeldPoisonsForEveryLaterUser) {
    ManagedState state;
    EXPECT_TRUE(state.scan_sessions.lock().has_value());
    try {
        // The holder is still alive when the exception is thrown, and its destruction during
        // unwinding is what poisons the state.
        auto held = state.scan_sessions.lock();
        (*held)->put("a.pdf", omr::ScanSession{});
        throw std::runtime_error("reader failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(state.scan_sessions.poisoned());
    // A poisoned lock answers an empty optional, so users have to test it before they reach for
    // the value.
    EXPECT_FALSE(state.scan_sessions.lock().has_value());
    // The other pieces of state are independent.
    EXPECT_TRUE(state.folder_watcher.lock().has_value());
    EXPECT_TRUE(state.blank_references.lock().has_value());
}

TEST(GuardedState, ReleasedNormallyStaysUsableAcrossThreads) {
    Guarded<int> counter;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            // The first star opens the optional, the second reaches the value. The temporary holds
            // the lock until the end of the statement, so the whole increment is covered: 4
            // threads times 1000 make 4000.
            for (int i = 0; i < 1000; ++i) ++**counter.lock();
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(**counter.lock(), 4000);
}

TEST(JsonInput, LimitsAndErrors) {
    // Brackets inside a string do not count towards the nesting depth.
    EXPECT_TRUE(parse_json_input(R"({"a": [1, 2, {"b": "[[[["}]})").ok());
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_EQ(parse_json_input(deep).error(), "invalid JSON: nested deeper than 128 levels");
    EXPECT_FALSE(parse_json_input("{\"a\": ").ok());
    EXPECT_FALSE(parse_json_input("").ok());
    auto huge = parse_json_input("[1e999999]");
    if (huge.ok()) {
        EXPECT_TRUE((*huge)[0].is_number());  // either refused or a number, never a crash
    }
    auto big_int = parse_json_input("[123456789012345678901234567890]");
    ASSERT_TRUE(big_int.ok());
    // Thirty digits do not fit into a 64-bit integer, so the number is kept as a float and loses
    // digits.
    EXPECT_TRUE((*big_int)[0].is_number_float());
}

}  // namespace
}  // namespace lumora::host

namespace lumora::host {
namespace {

// A small table of its own shows the failure paths no real command should take.
std::vector<Command> faulty_table() {
    auto throws = [](const Args&, CommandContext&) -> Answer { throw std::runtime_error("index out of bounds"); };
    auto echoes = [](const Args& args, CommandContext&) -> Answer { return nlohmann::ordered_json(args.text("v")); };
    auto poisons = [](const Args&, CommandContext& ctx) -> Answer {
        // held is still in scope at the throw, so this body poisons the session cache in the same
        // way as the test of the guarded state above.
        auto held = ctx.state.scan_sessions.lock();
        throw std::logic_error("failed while holding the cache");
    };
    auto uses_cache = [](const Args&, CommandContext& ctx) -> Answer {
        if (!ctx.state.scan_sessions.lock()) return fail("scan session cache poisoned");
        return nlohmann::ordered_json(nullptr);
    };
    return {
        {"echo", {{"v", ArgType::Text}}, RunsOn::Worker, nullptr, echoes},
        {"main_throws", {}, RunsOn::Main, nullptr, throws},
        {"poisons", {}, RunsOn::Worker, nullptr, poisons},
        {"task_throws", {}, RunsOn::Task, nullptr, throws},
        {"uses_cache", {}, RunsOn::Worker, nullptr, uses_cache},
        {"worker_throws", {}, RunsOn::Worker, nullptr, throws},
    };
}

TEST(DispatcherFailures, UnexpectedFailuresBecomePanicTextsAndServingGoesOn) {
    ManagedState state;
    NullEventSink events;
    const auto table = faulty_table();
    // The table is passed by pointer, so it is declared before the dispatcher and outlives it.
    Dispatcher dispatcher(state, events, &table);
    // The text is the same wherever the body runs, the main side included.
    for (const char* name : {"worker_throws", "task_throws", "main_throws"}) {
        auto answer = dispatcher.call_and_wait(name, json::object());
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(answer.error(), "background task panicked: index out of bounds");
    }
    EXPECT_EQ(*dispatcher.call_and_wait("echo", {{"v", "still here"}}), "still here");
}

TEST(DispatcherFailures, APoisonedCacheFailsItsUsersOnly) {
    ManagedState state;
    NullEventSink events;
    const auto table = faulty_table();
    Dispatcher dispatcher(state, events, &table);
    EXPECT_TRUE(dispatcher.call_and_wait("uses_cache", json::object()).ok());
    EXPECT_FALSE(dispatcher.call_and_wait("poisons", json::object()).ok());
    // The refusal comes from the body of uses_cache, which checks its lock; echo does not touch
    // the cache and still answers.
    EXPECT_EQ(dispatcher.call_and_wait("uses_cache", json::object()).error(), "scan session cache poisoned");
    EXPECT_EQ(*dispatcher.call_and_wait("echo", {{"v", "ok"}}), "ok");
}

}  // namespace
}  // namespace lumora::host
