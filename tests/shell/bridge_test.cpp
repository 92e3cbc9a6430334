/*
 * Sends JSON text messages into a Bridge built over a small command table and service table, and
 * checks the JSON that comes back. The fixture's call() builds a message, roundtrip() hands it to
 * the bridge and pumps the test platform until the reply callback has run, and the tests compare
 * the parsed answer. Handlers and the reply callback note the thread they ran on, so tests can
 * tell main-thread work from background work by comparing ids afterwards. A few tests skip the
 * round trip and check the text of answer and event messages directly.
 */
#include "shell/bridge.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "host/commands/window_commands.hpp"
#include "shell/test_platform.hpp"

namespace lumora::shell {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Written by the worker_echo handler, which captures nothing and so needs a variable outside the
// fixture. Read it only after the reply has arrived, because until then the handler may not have
// run.
std::thread::id worker_thread;

// Covers the ways a command can end: an answer from the main thread, an answer from a worker, an
// exception, and a command that the capability refuses.
std::vector<host::Command> test_table() {
    using host::ArgType;
    using host::RunsOn;
    std::vector<host::Command> t;
    t.push_back({"main_echo", {{"text", ArgType::Text}}, RunsOn::Main, nullptr,
                 [](const host::Args& a, host::CommandContext&) -> host::Answer { return ordered_json(a.text("text")); }});
    t.push_back({"worker_echo", {{"text", ArgType::Text}}, RunsOn::Worker, nullptr,
                 [](const host::Args& a, host::CommandContext&) -> host::Answer {
                     worker_thread = std::this_thread::get_id();
                     return ordered_json(a.text("text"));
                 }});
    t.push_back({"boom", {}, RunsOn::Worker, nullptr,
                 [](const host::Args&, host::CommandContext&) -> host::Answer { throw std::runtime_error("kaput"); }});
    // Answers "ran" if it is ever executed, so a refusal that failed to stop it would show up as
    // an ok answer instead of an error.
    t.push_back({"secret_command", {}, RunsOn::Main, nullptr,
                 [](const host::Args&, host::CommandContext&) -> host::Answer { return ordered_json("ran"); }});
    // A real command among the fakes, so the window theme test goes through its actual argument
    // checks and its use of the calling window.
    t.push_back(host::set_window_theme_command());
    return t;
}

// Allows every command in the table, secret_command included, and then denies that one. The
// refusal expected for it therefore shows that a denial wins over a permission for the same name.
host::Capability test_capability(const std::vector<host::Command>& table) {
    host::Capability c;
    for (const auto& command : table) c.permissions.push_back(host::allow_permission(command.name));
    c.permissions.push_back(host::deny_permission("secret_command"));
    return c;
}

class FakeWindow final : public host::CallingWindow {
public:
    Status set_theme(bool dark) override {
        // Recorded before the broken check, so calls lists refused attempts as well as successful
        // ones.
        calls.push_back(dark);
        if (broken) return fail("background refused");
        return ok_status();
    }
    std::vector<bool> calls;
    bool broken = false;
};

class BridgeTest : public ::testing::Test {
protected:
    // The services are registered after bridge has been constructed from the still empty table.
    // The service tests thus rely on the bridge seeing entries added to this object later.
    BridgeTest() {
        // The second value selects the thread: true runs the service on the main thread, false in
        // the background.
        services.add({"svc.main", true, [this](const json&) -> host::Answer {
                          service_thread = std::this_thread::get_id();
                          return ordered_json("main");
                      }});
        services.add({"svc.background", false, [this](const json& args) -> host::Answer {
                          service_thread = std::this_thread::get_id();
                          return ordered_json(args);
                      }});
        services.add({"svc.throws", false, [](const json&) -> host::Answer { throw std::logic_error("bad service"); }});
    }

    // Sends one message and returns the parsed answer (null when none came within the time-out).
    json roundtrip(const std::string& text, host::CallingWindow* window = nullptr) {
        std::optional<std::string> answer;
        // The callback may run during handle_text or later, while run_until pumps the platform. It
        // writes to locals of this function, and the optional tells "no reply yet" apart from a
        // reply with empty text.
        bridge.handle_text(text, window, [&](std::string message) {
            reply_thread = std::this_thread::get_id();
            answer = std::move(message);
        });
        if (!platform.run_until([&] { return answer.has_value(); })) return nullptr;
        return json::parse(*answer);
    }

    std::string call(const std::string& kind, const std::string& name, const json& args, int id = 7) {
        return json{{"id", id}, {"kind", kind}, {"name", name}, {"args", args}}.dump();
    }

    // Members are built in this order, and the later ones use the earlier: capability is computed
    // from table, dispatcher takes a pointer to table, and bridge is given five of the members
    // above it. Moving bridge or dispatcher up would hand them objects that are not yet
    // constructed.
    testing::TestPlatform platform;
    std::vector<host::Command> table = test_table();
    host::Capability capability = test_capability(table);
    host::ManagedState state;
    host::NullEventSink events;
    host::Dispatcher dispatcher{state, events, &table};
    ServiceTable services;
    Bridge bridge{dispatcher, table, capability, services, platform};
    std::thread::id reply_thread, service_thread;
};

TEST_F(BridgeTest, MalformedMessagesAreAnsweredOnlyWhenTheyCarryAnId) {
    // A case with std::nullopt as its id must get no reply, since the sender could not match one
    // to a call. The ids 0 and "3" count as missing: only a positive integer will do.
    const struct { const char* text; std::optional<int> id; const char* reason; } cases[] = {
        {"not json", std::nullopt, "invalid JSON"},
        {"[1,2]", std::nullopt, "expected an object"},
        {R"({"kind":"command","name":"main_echo","args":{}})", std::nullopt, "`id` must be a positive integer"},
        {R"({"id":0,"kind":"command","name":"main_echo","args":{}})", std::nullopt, "`id`"},
        {R"({"id":"3","kind":"command","name":"main_echo","args":{}})", std::nullopt, "`id`"},
        {R"({"id":3,"kind":"script","name":"main_echo","args":{}})", 3, "`kind`"},
        {R"({"id":4,"kind":"command","name":5,"args":{}})", 4, "`name`"},
        {R"({"id":5,"kind":"command","name":"main_echo","args":[]})", 5, "`args` must be an object"},
        {R"({"id":6,"kind":"command","name":"main_echo"})", 6, "`args`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = parse_call(c.text);
        ASSERT_TRUE(std::holds_alternative<BadCall>(parsed));
        // Searches for a part of the reason, so a case needs to name only the field or phrase that
        // matters.
        EXPECT_NE(std::get<BadCall>(parsed).reason.find(c.reason), std::string::npos) << std::get<BadCall>(parsed).reason;
        bool replied = false;
        std::string reply;
        bridge.handle_text(c.text, nullptr, [&](std::string m) {
            replied = true;
            reply = m;
        });
        // Checked without pumping the platform, so a malformed message has to be answered before
        // handle_text returns.
        EXPECT_EQ(replied, c.id.has_value());
        if (c.id) {
            const json answer = json::parse(reply);
            EXPECT_EQ(answer["id"], *c.id);
            EXPECT_TRUE(answer["error"].is_string());
            EXPECT_FALSE(answer.contains("ok"));
        }
    }
}

TEST_F(BridgeTest, CommandsAnswerOnTheMainThreadWhereverTheyRan) {
    const auto main_thread = std::this_thread::get_id();
    json answer = roundtrip(call("command", "main_echo", {{"text", "hi"}}));
    EXPECT_EQ(answer, (json{{"id", 7}, {"ok", "hi"}}));
    EXPECT_EQ(reply_thread, main_thread);

    answer = roundtrip(call("command", "worker_echo", {{"text", "there"}}, 8));
    EXPECT_EQ(answer, (json{{"id", 8}, {"ok", "there"}}));
    EXPECT_EQ(reply_thread, main_thread);
    // Shows that worker_echo really left the main thread; without this, the reply thread check
    // above would prove nothing about handing the answer back.
    EXPECT_NE(worker_thread, main_thread);
}

TEST_F(BridgeTest, RefusalsNameTheirReasonAndRunNothing) {
    // Names are matched with their case, and commands and services are looked up separately:
    // main_echo is no service and svc.main is no command. An exception from a handler becomes an
    // error answer carrying its what() text.
    const struct { std::string message; std::string error; } cases[] = {
        {call("command", "no_such", json::object()), "command no_such not found"},
        {call("command", "MAIN_ECHO", json::object()), "command MAIN_ECHO not found"},
        {call("command", "secret_command", json::object()), "command secret_command is not allowed in this window"},
        {call("service", "main_echo", json::object()), "service main_echo not found"},
        {call("command", "svc.main", json::object()), "command svc.main not found"},
        {call("command", "worker_echo", {{"text", 1}}),
         "invalid args `text` for command `worker_echo`: invalid type: integer `1`, expected a string"},
        {call("command", "boom", json::object()), "background task panicked: kaput"},
        {call("service", "svc.throws", json::object()), "background task panicked: bad service"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const json answer = roundtrip(c.message);
        EXPECT_EQ(answer, (json{{"id", 7}, {"error", c.error}}));
    }
    // The host keeps serving after the failures.
    EXPECT_EQ(roundtrip(call("command", "worker_echo", {{"text", "still here"}}))["ok"], "still here");
}

TEST_F(BridgeTest, ServicesRunWhereTheyAreRegistered) {
    const auto main_thread = std::this_thread::get_id();
    EXPECT_EQ(roundtrip(call("service", "svc.main", json::object()))["ok"], "main");
    EXPECT_EQ(service_thread, main_thread);
    const json args = {{"a", 1}};
    EXPECT_EQ(roundtrip(call("service", "svc.background", args))["ok"], args);
    EXPECT_NE(service_thread, main_thread);
    EXPECT_EQ(reply_thread, main_thread);
}

TEST_F(BridgeTest, AnswersAreDataEvenWhenTheyLookLikeScript) {
    // Mixes what could end a string, a statement, a script element or a template literal, plus a
    // line feed and U+2028, which older JavaScript treats as a line end inside string literals.
    const std::string hostile = "\"); window.pwned = 1; //\n</script>\u2028'`${x}`";
    const json answer = roundtrip(call("command", "main_echo", {{"text", hostile}}));
    EXPECT_EQ(answer["ok"], hostile);
    const std::string message = answer_message(1, ordered_json(hostile));
    // The line feed must be written as an escape, because call lists are split into answers at raw
    // line breaks.
    EXPECT_EQ(message.find('\n'), std::string::npos);
    EXPECT_EQ(json::parse(message)["ok"], hostile);
    EXPECT_EQ(event_message("scan-folders-changed", {{"input", true}, {"output", false}}),
              R"({"event":"scan-folders-changed","payload":{"input":true,"output":false}})");
}

TEST_F(BridgeTest, AnErrorsKindTravelsBesideItsUnchangedText) {
    Error misaligned("could not locate fiducial 'bl' (2 of 4 found)", ErrorKind::AlignmentFailed, MarksFound{2, 4});
    // The raw string uses the delimiter x because the expected text contains a parenthesis
    // followed by a quote, which would end a plain raw string early. The comparison is on text, so
    // the order of the keys counts too.
    EXPECT_EQ(answer_message(4, host::Answer(misaligned)),
              R"x({"id":4,"error":"could not locate fiducial 'bl' (2 of 4 found)","errorKind":"alignment_failed",)x"
              R"x("errorDetail":{"found":2,"total":4}})x");
    // An error made without a kind leaves out both errorKind and errorDetail instead of sending
    // them as null.
    EXPECT_EQ(answer_message(5, host::Answer(fail("no kind"))), R"({"id":5,"error":"no kind"})");
}

TEST_F(BridgeTest, WindowThemeNeedsTheCallingWindow) {
    FakeWindow window;
    const std::string dark = call("command", "set_window_theme", {{"dark", true}});
    EXPECT_EQ(roundtrip(dark, &window), (json{{"id", 7}, {"ok", nullptr}}));
    EXPECT_EQ(roundtrip(dark, &window), (json{{"id", 7}, {"ok", nullptr}}));
    // Asking twice for the same theme reaches the window twice; the repeat is not filtered out.
    EXPECT_EQ(window.calls, (std::vector<bool>{true, true}));

    EXPECT_EQ(roundtrip(dark)["error"], host::kNotAWindowMessage);
    window.broken = true;
    EXPECT_EQ(roundtrip(call("command", "set_window_theme", {{"dark", false}}), &window)["error"], "background refused");
    // The window is still broken here, yet the error is about the argument, so arguments are
    // checked before the window is used.
    EXPECT_EQ(roundtrip(call("command", "set_window_theme", {{"dark", "yes"}}), &window)["error"],
              "invalid args `dark` for command `set_window_theme`: invalid type: string \"yes\", expected a boolean");
}

}  // namespace
}  // namespace lumora::shell
