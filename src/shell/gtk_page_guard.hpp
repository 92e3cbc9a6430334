// What keeps the window's web view on the application and the command bridge in the application's
// hands (WebKitGTK 4.1):
// - The bridge's message handler lives in a script world of its own, which no page script can
//   enter; a relay script is placed in that world only in the top frame, and only for a document of
//   the app's origin. It passes on the calls that the top window posts to itself
//   (`window.postMessage({lumoraBridgeCall: TEXT}, "/")`), and nothing a frame posts: an iframe of
//   another origin, a data:, srcdoc or blob: frame cannot reach the host at all.
// - The main view does not leave the app: a clicked outside link (http, https, mailto, tel) goes to
//   the system's browser; any other main-frame load outside the app is refused before it shows, and
//   one that commits anyway (about:blank, data:) brings the app back. New windows are refused.
// - A web process that crashes or runs out of memory reloads the app with a notice
//   ("?reloaded=web-process-crashed"), instead of leaving a blank window; after three such reloads
//   within a minute it stops and shows why.
#pragma once

#include <webkit2/webkit2.h>

#include <chrono>
#include <deque>
#include <string>

namespace lumora::shell {

inline constexpr const char* kBridgeWorld = "lumora-bridge";
inline constexpr const char* kBridgeHandler = "lumora";

// Whether `uri` is a page of the app's origin `origin` ("lumora://app").
bool is_app_uri(const char* uri, const std::string& origin);

// Registers the bridge's handler in its own world, with the relay for the top frame of the app.
void install_bridge_channel(WebKitUserContentManager* manager, const std::string& origin);

class PageGuard {
public:
    // Keeps `view` on `entry_uri` ("lumora://app/index.html") and its origin.
    PageGuard(WebKitWebView* view, std::string origin, std::string entry_uri);
    PageGuard(const PageGuard&) = delete;
    PageGuard& operator=(const PageGuard&) = delete;

private:
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);

    WebKitWebView* view_;
    std::string origin_;
    std::string entry_uri_;
    std::deque<std::chrono::steady_clock::time_point> reloads_;
    bool gave_up_ = false;
};

}  // namespace lumora::shell
