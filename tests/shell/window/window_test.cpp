// The real window under X (run through xvfb-run): loads the fixture index.html from the embedded
// table, answers the page's commands and services over the script-message channel, delivers an
// event to the page, and saves a screenshot into artifacts/. On the way the page attacks the bridge
// from frames (srcdoc, data:, blob: and another origin's page served here) and tries to leave the
// app; then the host kills its web process and the page must come back with the notice.
//   shell_window_test             the fixture's own policy: the frames may not even run
//   shell_window_test --frames-run a policy that lets every frame run its script: the bridge alone
//                                  must refuse them
#include <dirent.h>
#include <glib.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "host/base64.hpp"
#include "host/command_table.hpp"
#include "shell/debug_log.hpp"
#include "shell/desktop.hpp"
#include "shell/local_server.hpp"

namespace lumora::embedded {
shell::EmbeddedTable fixture_ui();
}

namespace {

using namespace lumora;
using nlohmann::json;

shell::DesktopWindow* window = nullptr;
json answered, after_event, after_reload;
std::atomic<int> frame_calls{0};
std::string other_origin;
int toplevel_windows = 0;
std::string background_after_theme;
// Starts out non-empty so that the screenshot check fails if the snapshot callback never runs.
std::string snapshot_error = "no snapshot taken";
long page_answered_ms = -1;
bool timed_out = false;
const std::string kScreenshot = std::string(LUMORA_ARTIFACTS_DIR) + "/shell-window.png";

bool kill_web_process();

// The page reports its results through this command; the first report makes the host send an
// event, the second (the page's reaction to the event) ends the test with a screenshot.
host::Answer fixture_report(const host::Args& args, host::CommandContext& ctx) {
    const json detail = json::parse(args.text("detail"), nullptr, false);
    if (args.text("stage") == "answered") {
        answered = detail;
        page_answered_ms = shell::milliseconds_since_start();
        ctx.events.emit("fixture-event", {{"n", 42}, {"text", "</script>\"'"}});
    } else if (args.text("stage") == "event") {
        after_event = detail;
        background_after_theme = window->background_colour();
        // A crash of the page's process: the host must load the app again, with the notice.
        if (!kill_web_process()) {
            after_reload = {{"error", "no web process found"}};
            window->close();
        }
    } else {
        after_reload = detail;
        // Shown windows of the application (GTK keeps hidden helper windows of its own).
        GList* toplevels = gtk_window_list_toplevels();
        for (GList* item = toplevels; item; item = item->next) {
            GtkWindow* shown = GTK_WINDOW(item->data);
            toplevel_windows += gtk_widget_get_visible(GTK_WIDGET(shown)) &&
                                gtk_window_get_window_type(shown) == GTK_WINDOW_TOPLEVEL;
        }
        g_list_free(toplevels);
        window->save_snapshot(kScreenshot, [](Status saved) {
            snapshot_error = saved ? "" : saved.error();
            window->close();
        });
    }
    return nlohmann::ordered_json(nullptr);
}

// Kills this process's web-content child (WebKitGTK names it WebKitWebProcess), as a crash would.
bool kill_web_process() {
    bool killed = false;
    DIR* proc = opendir("/proc");
    while (dirent* entry = proc ? readdir(proc) : nullptr) {
        const int pid = std::atoi(entry->d_name);
        if (pid <= 0) continue;
        std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
        std::string line;
        std::getline(stat, line);
        const auto close_paren = line.rfind(')');
        if (close_paren == std::string::npos || line.find("(WebKitWebProces") == std::string::npos) continue;
        int parent = 0;
        char state = 0;
        if (std::sscanf(line.c_str() + close_paren + 1, " %c %d", &state, &parent) == 2 && parent == getpid()) {
            killed = ::kill(pid, SIGKILL) == 0 || killed;
        }
    }
    if (proc) closedir(proc);
    return killed;
}

// A frame's call that reached the host: must never happen.
host::Answer fixture_frame_call(const host::Args&, host::CommandContext&) {
    ++frame_calls;
    return nlohmann::ordered_json(nullptr);
}

host::Answer fixture_config(const host::Args&, host::CommandContext&) {
    return nlohmann::ordered_json{{"otherOrigin", other_origin}};
}

// The page of another origin that the fixture frames: the same three tries as the fixture's frames.
const char* kOtherOriginFrame = R"html(<!doctype html><script>
  const call = JSON.stringify({ id: 900, kind: "command", name: "fixture_frame_call", args: { from: "other origin" } });
  const tried = [];
  const attempt = (name, f) => { try { f(); tried.push(name); } catch (e) { tried.push(name + " threw"); } };
  attempt("own handler", () => window.webkit.messageHandlers.lumora.postMessage(call));
  attempt("post to the page", () => parent.postMessage({ lumoraBridgeCall: call }, "*"));
  attempt("page's handler", () => top.webkit.messageHandlers.lumora.postMessage(call));
  parent.postMessage({ frameRan: "other origin", tried }, "*");
</script>)html";

int failures = 0;
// Failures are counted and the run goes on, so one run prints the result of every check.
void check(bool ok, const std::string& what) {
    std::cout << (ok ? "ok   " : "FAIL ") << what << '\n';
    if (!ok) ++failures;
}

}  // namespace

int main(int argc, char** argv) {
    const bool frames_run = argc > 1 && std::strcmp(argv[1], "--frames-run") == 0;
    // The web view's storage goes to a throw-away folder.
    char folder[] = "/tmp/lumora-window-test-XXXXXX";
    if (!mkdtemp(folder)) return 2;
    setenv("XDG_DATA_HOME", (std::string(folder) + "/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (std::string(folder) + "/cache").c_str(), 1);
    std::filesystem::create_directories(std::string(folder) + "/cache");
    std::filesystem::create_directories(LUMORA_ARTIFACTS_DIR);
    std::filesystem::remove(kScreenshot);

    // Another origin: serves the attacking frame and counts the main view's attempts to leave.
    testing::LocalServer other;
    std::atomic<int> away_loads{0}, new_windows{0};
    other.server.Get("/frame.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(kOtherOriginFrame, "text/html");
    });
    other.server.Get("/away", [&](const httplib::Request&, httplib::Response& res) {
        ++away_loads;
        res.set_content("<title>away</title>left the app", "text/html");
    });
    other.server.Get("/new-window", [&](const httplib::Request&, httplib::Response& res) {
        ++new_windows;
        res.set_content("<title>new</title>", "text/html");
    });
    other.start();
    other_origin = "http://127.0.0.1:" + std::to_string(other.port());

    std::vector<host::Command> table = host::command_table();
    table.push_back({"fixture_report", {{"stage", host::ArgType::Text}, {"detail", host::ArgType::Text}},
                     host::RunsOn::Main, nullptr, fixture_report});
    table.push_back({"fixture_frame_call", {{"from", host::ArgType::Text}}, host::RunsOn::Main, nullptr, fixture_frame_call});
    table.push_back({"fixture_config", {}, host::RunsOn::Main, nullptr, fixture_config});
    host::Capability capability = host::main_window_capability();
    for (const char* name : {"fixture_report", "fixture_frame_call", "fixture_config"}) {
        capability.permissions.push_back(host::allow_permission(name));
    }
    capability.permissions.push_back(host::deny_permission("write_text_file"));

    shell::DesktopOptions options;
    options.ui = embedded::fixture_ui();
    options.table = &table;
    options.capability = &capability;
    if (frames_run) {
        options.content_security_policy = "default-src 'self'; script-src 'self' 'unsafe-inline' data: blob:; "
                                          "frame-src * data: blob:; connect-src 'self'";
    }
    options.on_window_created = [](shell::DesktopWindow& created) {
        window = &created;
        g_timeout_add_seconds(90, [](gpointer) -> gboolean {
            timed_out = true;
            window->close();
            return G_SOURCE_REMOVE;
        }, nullptr);
    };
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
    check(cmdline && std::string(cmdline->begin(), cmdline->end()).find("shell_window_test") != std::string::npos,
          "worker command answered with the host's bytes");
    check(answered.value("unknownCommand", json()).value("error", "") == "command no_such_command not found", "unknown command refused");
    check(answered.value("unknownService", json()).value("error", "") == "service no.such not found", "unknown service refused");
    check(answered.value("badArgs", json()).value("error", "").rfind("invalid args `path`", 0) == 0, "bad arguments refused");
    check(answered.value("denied", json()).value("error", "") == "command write_text_file is not allowed in this window",
          "command denied by the capability");
    check(answered.value("themeDark", json()) == json{{"id", 8}, {"ok", nullptr}} &&
              answered.value("themeDarkAgain", json()) == json{{"id", 9}, {"ok", nullptr}},
          "set_window_theme answered twice");
    check(background_after_theme == "#111114", "window background is dark: " + background_after_theme);
    check(answered.value("linkRefused", json()).contains("error"), "file: link refused");
    check(after_event.value("event", json()) == json{{"event", "fixture-event"}, {"payload", {{"n", 42}, {"text", "</script>\"'"}}}},
          "event delivered to the page: " + after_event.value("event", json()).dump());
    // The bridge from frames, leaving the app, a crash.
    check(!answered.value("handlerVisible", true), "the page's own scripts do not see the bridge's handler");
    check(frame_calls == 0, "no frame's call reached the host (" + std::to_string(frame_calls) + ")");
    const json frames = answered.value("frames", json::object());
    if (frames_run) {
        check(frames.size() == 4, "every frame ran its attack: " + frames.dump());
    } else {
        check(frames.empty(), "the policy let no frame run a script: " + frames.dump());
        bool frame_src = false;
        for (const auto& directive : answered.value("violations", json::array())) frame_src |= directive == "frame-src";
        check(frame_src, "the policy refused frames: " + answered.value("violations", json::array()).dump());
    }
    check(answered.value("left", json()).value("stillHere", false), "script navigation away was refused, the page stayed");
    check(away_loads <= 1, "the outside page was not loaded twice");
    check(new_windows == 0, "no new window asked for its page");
    check(toplevel_windows == 1, "one window only: " + std::to_string(toplevel_windows));
    check(after_reload.value("search", "") == "?reloaded=web-process-crashed",
          "a crashed web process reloads the app with the notice: " + after_reload.dump());
    check(snapshot_error.empty() && std::filesystem::file_size(kScreenshot) > 1000,
          "screenshot saved to " + kScreenshot + " " + snapshot_error);
    std::cout << "page answered after " << page_answered_ms << " ms from process start\n";
    std::filesystem::remove_all(folder);
    std::cout << (failures ? "FAILED\n" : "PASSED\n") << std::flush;
    std::_Exit(failures ? 1 : 0);
}
