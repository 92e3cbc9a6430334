/*
 * Builds the application window around a web view whose pages come from the embedded table rather
 * than from the network. The constructor creates the context, the content manager, the view and
 * the window in that order, as the view needs the first two and the window holds the view. Page
 * requests arrive in on_scheme_request; calls from the page arrive in on_script_message, go to the
 * bridge and return through deliver. Closing the window clears window_ and view_, so methods that
 * can run later test them first.
 */
#include "shell/gtk_window.hpp"

#include <libsoup/soup.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "shell/debug_log.hpp"
#include "shell/folders.hpp"

namespace lumora::shell {
namespace {

// The body of an async function whose `message` is the named argument passed by deliver. The test
// makes a message that arrives before the page has set up its receiver do nothing.
const char* kReceiveBody = "if (window.__lumoraBridge) window.__lumoraBridge.receive(message);";

bool from_app_origin(const char* uri) { return is_app_uri(uri, kAppOrigin); }

std::string entry_uri() { return std::string(kAppOrigin) + "/index.html"; }

}  // namespace

GtkMainWindow::GtkMainWindow(Bridge& bridge, EmbeddedTable ui, std::string content_security_policy)
    : bridge_(bridge), ui_(ui), content_security_policy_(std::move(content_security_policy)) {
    // The web view's own storage (local storage, caches) in the application's folders.
    const std::string data = app_data_folder() + "/webview";
    const std::string cache = app_cache_folder() + "/webview";
    WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    context_ = webkit_web_context_new_with_website_data_manager(data_manager);
    // The context holds its own reference to the data manager, so the local one is given up here.
    g_object_unref(data_manager);

    webkit_web_context_register_uri_scheme(context_, "lumora", on_scheme_request, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, "lumora");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "lumora");

    content_manager_ = webkit_user_content_manager_new();
    // Connected before install_bridge_channel registers the handler, so no early message is
    // missed. The part after "::" must equal kBridgeHandler, or the signal never reaches
    // on_script_message.
    g_signal_connect(content_manager_, "script-message-received::lumora", G_CALLBACK(on_script_message), this);
    install_bridge_channel(content_manager_, kAppOrigin);

    // The context and the content manager can only be given at construction. The new view has a
    // floating reference that gtk_container_add takes over, so view_ is a borrowed pointer and the
    // destructor does not release it.
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                         content_manager_, nullptr));
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    guard_ = std::make_unique<PageGuard>(view_, kAppOrigin, entry_uri());
    // Connected "after", so that on_draw runs once the view's own drawing is done.
    g_signal_connect_after(view_, "draw", G_CALLBACK(on_draw), this);
    if (debug_enabled()) {
        // The inspector, and the page's console (policy refusals among it) on standard output.
        webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view_), TRUE);
        webkit_settings_set_enable_write_console_messages_to_stdout(webkit_web_view_get_settings(view_), TRUE);
    }

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_set_name(window_, kWindowLabel);
    gtk_window_set_role(GTK_WINDOW(window_), kWindowLabel);
    gtk_window_set_title(GTK_WINDOW(window_), kWindowTitle);
    gtk_window_set_default_size(GTK_WINDOW(window_), kWindowWidth, kWindowHeight);
    css_ = gtk_css_provider_new();
    gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(css_),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // Needs css_, which is why the provider is created first; it also gives background_ its first
    // value.
    set_background(kLightBackground);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    // Destroying the window destroys the view inside it, so both pointers are cleared together
    // before the main loop is told to end. The unary plus turns the lambda into the plain function
    // pointer that G_CALLBACK can cast.
    g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                         auto* w = static_cast<GtkMainWindow*>(self);
                         w->window_ = nullptr;
                         w->view_ = nullptr;
                         gtk_main_quit();
                     }),
                     this);
}

// Destroying a window that is still open runs the "destroy" handler above, which writes to this
// object; that works here because the members are still alive. After an earlier close window_ is
// null, and only the references taken in the constructor are left to release.
GtkMainWindow::~GtkMainWindow() {
    if (window_) gtk_widget_destroy(window_);
    if (css_) g_object_unref(css_);
    if (content_manager_) g_object_unref(content_manager_);
    if (context_) g_object_unref(context_);
}

void GtkMainWindow::show() {
    gtk_widget_show_all(window_);
    webkit_web_view_load_uri(view_, entry_uri().c_str());
}

void GtkMainWindow::close() {
    // The "destroy" handler clears window_, so a second close does nothing.
    if (window_) gtk_widget_destroy(window_);
}

void GtkMainWindow::deliver(const std::string& message_json) {
    // An answer that comes after the window was closed is dropped.
    if (!view_) return;
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&arguments, "{sv}", "message", g_variant_new_string(message_json.c_str()));
    // The null world name runs the function in the page's own world, not in the bridge's. The call
    // takes over the floating arguments, so nothing is freed here. With no callback given, an
    // error inside the function is not reported back.
    webkit_web_view_call_async_javascript_function(view_, kReceiveBody, -1, g_variant_builder_end(&arguments), nullptr,
                                                   nullptr, nullptr, nullptr, nullptr);
}

void GtkMainWindow::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
    auto* window = static_cast<GtkMainWindow*>(self);
    if (!window->view_) return;
    // Only the embedded UI may call the host: a page the view was navigated to elsewhere may not.
    if (!from_app_origin(webkit_web_view_get_uri(window->view_))) {
        debug_log("[bridge] call from a page outside the application refused");
        return;
    }
    // The value belongs to `result` and must not be released here; the text taken from it below is
    // a new allocation, so it is copied and freed.
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) {
        debug_log("[bridge] non-text message dropped");
        return;
    }
    gchar* text = jsc_value_to_string(value);
    std::string message(text);
    g_free(text);
    // The answer callback keeps a plain pointer to the window, so this object must outlive calls
    // still being answered. A window that is merely closed is covered by the test in deliver.
    window->bridge_.handle_text(message, window, [window](std::string answer) { window->deliver(answer); });
}

void GtkMainWindow::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
    auto* window = static_cast<GtkMainWindow*>(self);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    std::optional<ServedFile> file;
    // An address outside the app's origin leaves `file` empty and so ends in the same "not found"
    // as a missing file.
    if (from_app_origin(uri)) file = serve_embedded(window->ui_, webkit_uri_scheme_request_get_path(request));
    if (!file) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // The scheme hands the web view plain bytes (brotli is undone once, here, with nothing
    // compressed again); the decompressed string becomes the stream's buffer without a copy.
    const gsize size = file->bytes.size();
    // The size is read before this line because the move empties file->bytes. The string lives on
    // the heap until the last reference to the GBytes goes, when the free function deletes it; the
    // stream holds such a reference after the g_bytes_unref below.
    auto* owned = new std::string(std::move(file->bytes));
    GBytes* bytes = g_bytes_new_with_free_func(owned->data(), size, [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(size));
    // Cuts the parameters off: "text/html; charset=utf-8" gives "text/html". Without a semicolon
    // find returns npos and substr keeps the whole text. The uncut value still goes out in the
    // Content-Type header.
    const std::string mime = file->content_type.substr(0, file->content_type.find(';'));
    webkit_uri_scheme_response_set_content_type(response, mime.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", file->content_type.c_str());
    soup_message_headers_append(headers, "Content-Security-Policy", window->content_security_policy_.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

void GtkMainWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto* window = static_cast<GtkMainWindow*>(self);
    // WebKit reports a finish for each load, reloads included; loaded_ lets only the first one
    // through. The queued draw makes sure on_draw runs again even if the page has nothing left to
    // repaint.
    if (event == WEBKIT_LOAD_FINISHED && !window->loaded_) {
        window->loaded_ = true;
        debug_log("[shell] page loaded after " + std::to_string(milliseconds_since_start()) + " ms");
        if (window->view_) gtk_widget_queue_draw(GTK_WIDGET(window->view_));
    }
}

gboolean GtkMainWindow::on_draw(GtkWidget*, cairo_t*, gpointer self) {
    auto* window = static_cast<GtkMainWindow*>(self);
    // Draws before the first finished load show no page yet and are not counted.
    if (window->loaded_ && !window->painted_) {
        window->painted_ = true;
        debug_log("[shell] first paint after " + std::to_string(milliseconds_since_start()) + " ms");
    }
    // FALSE lets the drawing go on to other handlers; TRUE would stop it.
    return FALSE;
}

Status GtkMainWindow::set_background(const ThemeColour& colour) {
    GError* error = nullptr;
    const std::string css = std::string("window { background-color: ") + colour.hex + "; }";
    if (!gtk_css_provider_load_from_data(css_, css.c_str(), -1, &error)) {
        std::string message = std::string("failed to set the window background: ") + (error ? error->message : "");
        if (error) g_error_free(error);
        return fail(message);
    }
    // Changed only after the style sheet was accepted, so background_colour() keeps the former
    // colour when loading fails.
    background_ = colour.hex;
    return ok_status();
}

Status GtkMainWindow::set_theme(bool dark) {
    if (!window_ || !view_) return fail("the window is closed");
    // The native preference; a failure here is ignored.
    if (GtkSettings* settings = gtk_settings_get_default()) {
        g_object_set(settings, "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
    }
    const ThemeColour& colour = theme_background(dark);
    // The window's style comes first: if it fails, the view keeps its former colour too. The view
    // needs the colour separately, as it paints its own background over the window's.
    if (auto set = set_background(colour); !set) return set;
    const GdkRGBA rgba{colour.red, colour.green, colour.blue, 1.0};
    webkit_web_view_set_background_color(view_, &rgba);
    return ok_status();
}

// Calls `done` once on each path: at once when the window is closed, otherwise from the main loop
// when the snapshot is ready. Only the visible part of the page is captured.
void GtkMainWindow::save_snapshot(const std::string& png_path, std::function<void(Status)> done) {
    if (!view_) return done(fail("the window is closed"));
    struct Pending {
        std::string path;
        std::function<void(Status)> done;
    };
    webkit_web_view_get_snapshot(
        view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            // Takes back ownership of the Pending passed as user data, so each return below frees
            // it after `done` has run.
            std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
            GError* error = nullptr;
            cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (!surface) {
                std::string message = std::string("snapshot failed: ") + (error ? error->message : "");
                if (error) g_error_free(error);
                return pending->done(fail(message));
            }
            const cairo_status_t written = cairo_surface_write_to_png(surface, pending->path.c_str());
            cairo_surface_destroy(surface);
            if (written != CAIRO_STATUS_SUCCESS) {
                return pending->done(fail(std::string("snapshot failed: ") + cairo_status_to_string(written)));
            }
            pending->done(ok_status());
        },
        new Pending{png_path, std::move(done)});
}

}  // namespace lumora::shell
