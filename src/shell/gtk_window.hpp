// The window "main": a GtkWindow holding a WebKitWebView that shows the embedded UI under
// lumora://app/ and carries the command bridge (calls through the "lumora" script-message channel of
// the bridge's own script world, see gtk_page_guard.hpp; answers and events passed as a function
// argument, never spliced into script text). Every embedded file goes out with the UI's
// Content-Security-Policy.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "host/command.hpp"
#include "shell/bridge.hpp"
#include "shell/desktop.hpp"
#include "shell/embedded_files.hpp"
#include "shell/gtk_page_guard.hpp"
#include "shell/window_theme.hpp"

namespace lumora::shell {

inline constexpr const char* kWindowLabel = "main";
inline constexpr const char* kWindowTitle = "Lumora Desktop";
inline constexpr int kWindowWidth = 800;
inline constexpr int kWindowHeight = 600;
inline constexpr const char* kAppOrigin = "lumora://app";

class GtkMainWindow final : public DesktopWindow, public host::CallingWindow {
public:
    GtkMainWindow(Bridge& bridge, EmbeddedTable ui, std::string content_security_policy);
    ~GtkMainWindow() override;
    GtkMainWindow(const GtkMainWindow&) = delete;
    GtkMainWindow& operator=(const GtkMainWindow&) = delete;

    // Shows the window and loads "index.html" from the embedded files.
    void show();
    GtkWindow* gtk_window() const { return GTK_WINDOW(window_); }

    // Hands an answer or event message to the page's window.__lumoraBridge.receive. Main thread.
    void deliver(const std::string& message_json);

    // host::CallingWindow
    Status set_theme(bool dark) override;

    // DesktopWindow
    void save_snapshot(const std::string& png_path, std::function<void(Status)> done) override;
    std::string background_colour() const override { return background_; }
    void close() override;

private:
    static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
    static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static gboolean on_draw(GtkWidget*, cairo_t*, gpointer self);
    Status set_background(const ThemeColour& colour);

    Bridge& bridge_;
    EmbeddedTable ui_;
    std::string content_security_policy_;
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    std::unique_ptr<PageGuard> guard_;
    WebKitUserContentManager* content_manager_ = nullptr;
    WebKitWebContext* context_ = nullptr;
    GtkCssProvider* css_ = nullptr;
    std::string background_;
    bool loaded_ = false;
    bool painted_ = false;
};

}  // namespace lumora::shell
