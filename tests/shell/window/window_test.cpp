// The real window under X (run through xvfb-run): loads the fixture index.html from the embedded
// table, answers the page's commands and services over the script-message channel, delivers an
// event to the page, and saves a screenshot into artifacts/.
#include <glib.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "host/base64.hpp"
#include "host/command_table.hpp"
#include "shell/debug_log.hpp"
#include "shell/desktop.hpp"

namespace lumora::embedded {
shell::EmbeddedTable fixture_ui();
}

namespace {

using namespace lumora;
using nlohmann::json;

// Set by on_window_created. The report command and the time-out both use it, and both can run only
// after the window exists.
shell::DesktopWindow* window = nullptr;
json answered, after_event;
std::string background_after_theme;
// Starts out non-empty so that the screenshot check fails if the snapshot callback never runs.
std::string snapshot_error = "no snapshot taken";
long page_answered_ms = -1;
bool timed_out = false;
const std::string kScreenshot = std::string(LUMORA_ARTIFACTS_DIR) + "/shell-window.png";

// The page reports its results through this command; the first report makes the host send an
// event, the second (the page's reaction to the event) ends the test with a screenshot.
host::Answer fixture_report(const host::Args& args, host::CommandContext& ctx) {
    // With exceptions switched off, malformed text gives a discarded value instead of throwing out
    // of the command handler.
    const json detail = json::parse(args.text("detail"), nullptr, false);
    if (args.text("stage") == "answered") {
        answered = detail;
        page_answered_ms = shell::milliseconds_since_start();
        // The text holds a closing script tag and both kinds of quote, which would break delivery
        // if the payload were pasted into a script unescaped.
        ctx.events.emit("fixture-event", {{"n", 42}, {"text", "</script>\"'"}});
    } else {
        after_event = detail;
        background_after_theme = window->background_colour();
        // The window is closed from inside the callback, so the outcome of the snapshot is
        // recorded before the event loop ends.
        window->save_snapshot(kScreenshot, [](Status saved) {
            snapshot_error = saved ? "" : saved.error();
            window->close();
        });
    }
    return nlohmann::ordered_json(nullptr);
}

int failures = 0;
// Failures are counted and the run goes on, so one run prints the result of every check.
void check(bool ok, const std::string& what) {
    std::cout << (ok ? "ok   " : "FAIL ") << what << '\n';
    if (!ok) ++failures;
}

}  // namespace

int main() {
    // The web view's storage goes to a throw-away folder.
    char folder[] = "/tmp/lumora-window-test-XXXXXX";
    if (!mkdtemp(folder)) return 2;
    // The environment has to be set before run_desktop starts the web view, or its data would land
    // in the user's own folders.
    setenv("XDG_DATA_HOME", (std::string(folder) + "/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (std::string(folder) + "/cache").c_str(), 1);
    std::filesystem::create_directories(std::string(folder) + "/cache");
    std::filesystem::create_directories(LUMORA_ARTIFACTS_DIR);
    // A screenshot left by an earlier run would otherwise satisfy the size check at the end.
    std::filesystem::remove(kScreenshot);

    std::vector<host::Command> table = host::command_table();
    // The test command joins a copy of the real table. It runs on the main thread because it
    // touches the window directly.
    table.push_back({"fixture_report", {{"stage", host::ArgType::Text}, {"detail", host::ArgType::Text}},
                     host::RunsOn::Main, nullptr, fixture_report});
    host::Capability capability = host::main_window_capability();
    // Being in the table is not enough: the page may call the command only with this permission.
    // The denial after it provides the "denied" case checked below.
    capability.permissions.push_back(host::allow_permission("fixture_report"));
    capability.permissions.push_back(host::deny_permission("write_text_file"));

    shell::DesktopOptions options;
    options.ui = embedded::fixture_ui();
    options.table = &table;
    options.capability = &capability;
    options.on_window_created = [](shell::DesktopWindow& created) {
        window = &created;
        // Guards against a page that never reports: after 90 seconds the window is closed and the
        // run is marked as timed out. G_SOURCE_REMOVE makes the timer fire once.
        g_timeout_add_seconds(90, [](gpointer) -> gboolean {
            timed_out = true;
            window->close();
            return G_SOURCE_REMOVE;
        }, nullptr);
    };
    // Returns when the event loop has ended, so the results gathered in the globals are read only
    // after this call.
    const int code = shell::run_desktop(options);

    check(code == 0, "the event loop ran and ended");
    check(!timed_out, "the page finished within 90 s");
    check(answered.value("appInfo", json()) ==
              json{{"id", 1}, {"ok", {{"name", "Lumora Desktop"}, {"version", "0.1.9"}, {"identifier", "com.quillon-desktop"}}}},
          "service app.info answered: " + answered.value("appInfo", json()).dump());
    check(answered.value("readMissing", json()).value("error", "") ==
              "failed to read /nonexistent/lumora-fixture: No such file or directory",
          "worker command error answered");
    const auto cmdline = host::base64_decode_strict(answered.value("readHostname", json()).value("ok", ""));
    // The answer arrives as Base64; finding shell_window_test in the decoded bytes shows that real
    // content made the whole trip.
    check(cmdline && std::string(cmdline->begin(), cmdline->end()).find("shell_window_test") != std::string::npos,
          "worker command answered with the host's bytes");
    check(answered.value("unknownCommand", json()).value("error", "") == "command no_such_command not found", "unknown command refused");
    check(answered.value("unknownService", json()).value("error", "") == "service no.such not found", "unknown service refused");
    check(answered.value("badArgs", json()).value("error", "").rfind("invalid args `path`", 0) == 0, "bad arguments refused");
    check(answered.value("denied", json()).value("error", "") == "command write_text_file is not allowed in this window",
          "command denied by the capability");
    // Setting the dark theme a second time must succeed just like the first, with a null result
    // under its own request id.
    check(answered.value("themeDark", json()) == json{{"id", 8}, {"ok", nullptr}} &&
              answered.value("themeDarkAgain", json()) == json{{"id", 9}, {"ok", nullptr}},
          "set_window_theme answered twice");
    check(background_after_theme == "#111114", "window background is dark: " + background_after_theme);
    check(answered.value("linkRefused", json()).contains("error"), "file: link refused");
    check(after_event.value("event", json()) == json{{"event", "fixture-event"}, {"payload", {{"n", 42}, {"text", "</script>\"'"}}}},
          "event delivered to the page: " + after_event.value("event", json()).dump());
    // The order matters: file_size throws when the file is missing, so it is asked only after the
    // snapshot reported success.
    check(snapshot_error.empty() && std::filesystem::file_size(kScreenshot) > 1000,
          "screenshot saved to " + kScreenshot + " " + snapshot_error);
    std::cout << "page answered after " << page_answered_ms << " ms from process start\n";
    std::filesystem::remove_all(folder);
    std::cout << (failures ? "FAILED\n" : "PASSED\n") << std::flush;
    // _Exit skips destructors and exit handlers and does not flush streams, so the folder is
    // removed and the output flushed beforehand.
    std::_Exit(failures ? 1 : 0);
}
