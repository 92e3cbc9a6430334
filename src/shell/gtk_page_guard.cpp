/*
 * Keeps the web view on the application's own pages and gives those pages their way to the bridge.
 * Messages the page posts to itself are passed on by a relay script living in a separate script
 * world. Navigations are judged when requested, again at the main frame's response and once more
 * when they commit, so what passes one stage can be caught at the next. A crashed web process is
 * reloaded a limited number of times; after that a fixed page stays, and the commit check stands
 * down for it.
 */
#include "shell/gtk_page_guard.hpp"

#include "shell/debug_log.hpp"
#include "shell/gio_open_external.hpp"
#include "shell/shell_services.hpp"

namespace lumora::shell {
namespace {

// Runs in the bridge's world, in the top frame of the app only. `event.source === window` holds
// only for a message the top window posted to itself: a frame's `parent.postMessage` has the
// frame's window as its source.
constexpr const char* kRelay = R"js((() => {
  const channel = window.webkit.messageHandlers.lumora;
  window.addEventListener('message', (event) => {
    if (event.source !== window || window.top !== window) return;
    const data = event.data;
    if (data === null || typeof data !== 'object' || typeof data.lumoraBridgeCall !== 'string') return;
    channel.postMessage(data.lumoraBridgeCall);
  });
})();)js";

// Up to three reloads are granted within any 60 seconds. After stops at 0, 10 and 20 seconds, one
// at 30 finds three entries and gives up; one at 65 instead finds the first expired and reloads.
constexpr int kMaxReloads = 3;
constexpr std::chrono::seconds kReloadWindow{60};

const char* kGaveUpPage =
    "<!doctype html><meta charset=utf-8><title>Lumora Desktop</title>"
    "<body style=\"font: 16px system-ui, sans-serif; margin: 48px; background: #f4f2ee; color: #17171a\">"
    "<h1>The window's page keeps stopping</h1>"
    "<p>It stopped three times within a minute and was not reloaded again. Close Lumora Desktop and start it "
    "again; nothing that was filed is lost.</p>";

// A missing request or address becomes the empty string, which never counts as an application
// address.
std::string uri_of(WebKitURIRequest* request) {
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    return uri ? uri : "";
}

}  // namespace

// The added slash ends the host part: without it, an address whose host merely begins with the
// application's would pass. A null address is outside the application.
bool is_app_uri(const char* uri, const std::string& origin) {
    const std::string prefix = origin + "/";
    return uri && std::string(uri).rfind(prefix, 0) == 0;
}

// The handler is registered in the bridge's world only, so the page's scripts cannot call it
// directly and have to go through the relay's checks.
void install_bridge_channel(WebKitUserContentManager* manager, const std::string& origin) {
    webkit_user_content_manager_register_script_message_handler_in_world(manager, kBridgeHandler, kBridgeWorld);
    const std::string pattern = origin + "/*";
    // A null-terminated list: the relay is injected only into documents under the origin, and at
    // document start, so it listens before the page's own scripts run.
    const char* allowed[] = {pattern.c_str(), nullptr};
    WebKitUserScript* relay =
        webkit_user_script_new_for_world(kRelay, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, allowed, nullptr);
    webkit_user_content_manager_add_script(manager, relay);
    // The manager holds its own reference to the script.
    webkit_user_script_unref(relay);
}

// The handlers get this object as a plain pointer, so it must stay in place as long as the view
// can emit signals. The entry address has to lie under the origin, or on_load_changed would load
// it over and over.
PageGuard::PageGuard(WebKitWebView* view, std::string origin, std::string entry_uri)
    : view_(view), origin_(std::move(origin)), entry_uri_(std::move(entry_uri)) {
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
    g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
}

// TRUE tells WebKit that the decision was made here; FALSE leaves it to WebKit's default handling.
gboolean PageGuard::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer self) {
    auto* guard = static_cast<PageGuard*>(self);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        // The one place where WebKitGTK says which frame loads: the main frame's document.
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        // Images, scripts and the documents of frames are not judged here.
        if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
        const std::string uri = uri_of(webkit_response_policy_decision_get_request(response));
        if (is_app_uri(uri.c_str(), guard->origin_)) return FALSE;
        debug_log("[shell] the main view may not load a page outside the application: refused");
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    const std::string uri = uri_of(webkit_navigation_action_get_request(action));
    if (is_app_uri(uri.c_str(), guard->origin_)) {
        // Moving within the application is left to WebKit; only a request for a new window falls
        // through to the refusal.
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
        webkit_policy_decision_ignore(decision);  // no second window, not even of the app
        return TRUE;
    }
    // An outside link the user clicked (here, or in a frame, or opening a new window) goes to the
    // system's browser through the link opener's rule; nothing else is opened.
    const bool clicked = webkit_navigation_action_is_user_gesture(action) &&
                         (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
                          webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED);
    // The decision is ignored even if the handler could not be started, so the view stays where it
    // is. A clicked address that is_openable_link rejects goes on to the rules below.
    if (clicked && is_openable_link(uri)) {
        if (auto opened = open_with_default_handler(uri); !opened) debug_log("[shell] link not opened: " + opened.error());
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    // A frame's own loads (the captcha's, about:srcdoc) go on; the main frame's are refused at
    // their response or brought back when they commit.
    return FALSE;
}

void PageGuard::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
    auto* guard = static_cast<PageGuard*>(self);
    // At commit the view's address is that of the new document. Once the guard has given up, its
    // own closing page must not be taken for a departure.
    if (event != WEBKIT_LOAD_COMMITTED || guard->gave_up_) return;
    const char* uri = webkit_web_view_get_uri(view);
    if (is_app_uri(uri, guard->origin_)) return;
    debug_log("[shell] the main view left the application: loading the application again");
    webkit_web_view_load_uri(view, guard->entry_uri_.c_str());
}

void PageGuard::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self) {
    auto* guard = static_cast<PageGuard*>(self);
    const auto now = std::chrono::steady_clock::now();
    while (!guard->reloads_.empty() && now - guard->reloads_.front() > kReloadWindow) guard->reloads_.pop_front();
    // Expired entries were dropped from the front just before, which works because times are
    // appended in ascending order.
    if (int(guard->reloads_.size()) >= kMaxReloads) {
        debug_log("[shell] the web process stopped again: not reloading");
        // Set before the load: the closing page has no address under the origin, so
        // on_load_changed would otherwise replace it with the application.
        guard->gave_up_ = true;
        webkit_web_view_load_html(view, kGaveUpPage, nullptr);
        return;
    }
    guard->reloads_.push_back(now);
    const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "web-process-out-of-memory" : "web-process-crashed";
    debug_log(std::string("[shell] the web process stopped (") + why + "): reloading the application");
    // The reason travels as a query, so the entry address must not carry one already; the result
    // still counts as an application address.
    webkit_web_view_load_uri(view, (guard->entry_uri_ + "?reloaded=" + why).c_str());
}

// Returning no widget means no new view is created, whatever asked for one.
GtkWidget* PageGuard::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

}  // namespace lumora::shell
