// `lumora-desktop`: the window "main" with its web view, the embedded UI and the command bridge.
// This header is free of platform types; the GTK/WebKitGTK backend implements it (gtk_desktop.cpp).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/command_table.hpp"
#include "shell/embedded_files.hpp"

namespace lumora::shell {

// The running window, as tests and tools see it. Main thread only.
class DesktopWindow {
public:
    virtual ~DesktopWindow() = default;
    // Saves what the web view shows as a PNG file.
    virtual void save_snapshot(const std::string& png_path, std::function<void(Status)> done) = 0;
    // The window's current background colour, "#rrggbb".
    virtual std::string background_colour() const = 0;
    // Closes the window, which ends the event loop.
    virtual void close() = 0;
};

struct DesktopOptions {
    EmbeddedTable ui;
    // The command table and capability; the application's own when unset (tests pass others).
    const std::vector<host::Command>* table = nullptr;
    const host::Capability* capability = nullptr;
    // One station per user and data folder: a second start brings the running window to the
    // front and returns 0 (single_instance.hpp). Off for tests that open windows of their own.
    bool single_instance = false;
    // The Content-Security-Policy of the UI's files; empty: the one the UI build wrote into `ui`.
    std::string content_security_policy;
    // Called on the main thread once the window exists, before the event loop runs.
    std::function<void(DesktopWindow&)> on_window_created;
};

// Start-up in order: shell services, managed state, command table, the application context built
// on a thread with an 8 MiB stack, then the window and the event loop. Returns the exit code;
// the fatal start-up failures print their message and return 1.
int run_desktop(const DesktopOptions& options);

// Fatal start-up messages.
inline constexpr const char* kContextThreadFailure = "unable to create thread with 8MiB stack";
inline constexpr const char* kContextFailure = "the application context failed during creation";
inline constexpr const char* kRunFailure = "running the application failed";

}  // namespace lumora::shell
