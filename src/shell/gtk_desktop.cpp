// Start-up of `lumora-desktop` on GTK/WebKitGTK.
#include <glib-unix.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "host/app_config.hpp"
#include "shell/debug_log.hpp"
#include "shell/desktop.hpp"
#include "shell/folders.hpp"
#include "shell/gtk_platform.hpp"
#include "shell/gtk_window.hpp"
#include "shell/gtk_window_geometry.hpp"
#include "shell/shell_core.hpp"
#include "shell/single_instance.hpp"

namespace lumora::shell {
namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;

// Events reach the page through the window once it exists; they are delivered on the main thread.
class WindowEvents final : public host::EventSink {
public:
    explicit WindowEvents(Platform& platform) : platform_(platform) {}
    void set_window(GtkMainWindow* window) { window_ = window; }  // main thread
    void emit(const std::string& name, const nlohmann::ordered_json& payload) override {
        platform_.post_to_main([this, message = event_message(name, payload)] {
            if (window_) window_->deliver(message);
        });
    }

private:
    Platform& platform_;
    GtkMainWindow* window_ = nullptr;
};

// What the context thread builds: the configuration, the embedded UI files and the permission table.
struct AppContext {
    std::string product_name;
    std::string identifier;
    EmbeddedTable ui;
    std::string content_security_policy;
    host::Capability capability;
};

struct ContextJob {
    const DesktopOptions* options = nullptr;
    std::optional<AppContext> context;
    std::string error;
};

void build_context(ContextJob& job) {
    try {
        AppContext context;
        context.product_name = config::kProductName;
        context.identifier = config::kIdentifier;
        context.ui = job.options->ui;
        // The entry page must be there and readable, or there is nothing to show.
        if (!find_embedded(context.ui, "/index.html")) throw std::runtime_error("the embedded UI has no index.html");
        if (!serve_embedded(context.ui, "/index.html")) throw std::runtime_error("the embedded index.html is damaged");
        context.content_security_policy = job.options->content_security_policy.empty()
                                              ? content_security_policy_of(context.ui)
                                              : job.options->content_security_policy;
        context.capability = job.options->capability ? *job.options->capability : host::main_window_capability();
        job.context = std::move(context);
    } catch (const std::exception& e) {
        job.error = e.what();
    }
}

// Builds the context on a new thread with an 8 MiB stack and waits for it. Exits on failure.
std::optional<AppContext> context_on_big_stack(const DesktopOptions& options) {
    ContextJob job;
    job.options = &options;
    pthread_attr_t attributes;
    pthread_t thread;
    bool created = pthread_attr_init(&attributes) == 0 && pthread_attr_setstacksize(&attributes, kContextStack) == 0 &&
                   pthread_create(&thread, &attributes, [](void* data) -> void* {
                       build_context(*static_cast<ContextJob*>(data));
                       return nullptr;
                   }, &job) == 0;
    pthread_attr_destroy(&attributes);
    if (!created) {
        std::fprintf(stderr, "%s\n", kContextThreadFailure);
        return std::nullopt;
    }
    pthread_join(thread, nullptr);
    if (!job.context) {
        std::fprintf(stderr, "%s: %s\n", kContextFailure, job.error.c_str());
        return std::nullopt;
    }
    return job.context;
}

// The start-up notification id this process was launched with (X11, then Wayland's token).
std::string startup_id() {
    for (const char* name : {"DESKTOP_STARTUP_ID", "XDG_ACTIVATION_TOKEN"}) {
        if (const char* value = std::getenv(name); value && *value) return value;
    }
    return "";
}

// A second start knocked: bring the window to the front, completing that start's notification.
struct Knock {
    PrimaryInstance* instance = nullptr;
    GtkWindow* window = nullptr;
};

gboolean on_knock(gint, GIOCondition, gpointer data) {
    auto& knock = *static_cast<Knock*>(data);
    auto id = knock.instance->take_request();
    if (id && knock.window) {
        if (!id->empty()) gtk_window_set_startup_id(knock.window, id->c_str());
        gtk_window_present(knock.window);
        debug_log("[shell] a second start brought the window to the front");
    }
    return G_SOURCE_CONTINUE;
}

}  // namespace

int run_desktop(const DesktopOptions& options) {
    // One station per user and data folder: a second start only shows the running one.
    std::unique_ptr<PrimaryInstance> instance;
    if (options.single_instance) {
        auto claim = claim_instance(app_data_folder(), runtime_folder(), startup_id());
        if (!claim) {
            std::fprintf(stderr, "lumora-desktop: %s\n", claim.error().c_str());
            return 1;
        }
        if (claim->outcome == InstanceClaim::Outcome::Forwarded) {
            std::fprintf(stderr, "lumora-desktop: the station is already open; its window was brought to the front\n");
            return 0;
        }
        if (claim->outcome == InstanceClaim::Outcome::Unguarded) {
            debug_log("[shell] a second start would open a second window: " + claim->reason);
        }
        instance = std::move(claim->primary);
    }

    GtkPlatform platform;
    WindowEvents events(platform);
    const auto& table = options.table ? *options.table : host::command_table();

    // 1-3. Shell services, managed state, command table (in this order, inside ShellCore). The
    // bridge checks against the capability that the context below builds, so it is kept here.
    host::Capability capability;
    ShellCore core(platform, events, build_updater_config(), table, capability);

    // 4. The application context on its own thread.
    auto context = context_on_big_stack(options);
    if (!context) return 1;
    capability = context->capability;
    debug_log("[shell] context built after " + std::to_string(milliseconds_since_start()) + " ms");

    // 5. The window and the event loop. The window's class (X11) and application id (Wayland) are
    // the menu entry's name, so the dock groups the window with its entry and icon.
    g_set_prgname(config::kDesktopId);
    g_set_application_name(config::kProductName);  // what dialogs and the desktop show as its name
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "%s: cannot open the display\n", kRunFailure);
        return 1;
    }
    gdk_set_program_class(config::kDesktopId);
    gtk_window_set_default_icon_name(config::kDesktopId);  // the installed hicolor icon
    KeyValueStore window_store(app_data_folder());  // outlives the window, which saves into it
    auto window = std::make_unique<GtkMainWindow>(core.bridge(), context->ui, context->content_security_policy);
    keep_window_geometry(window->gtk_window(), window_store);
    platform.set_parent(window->gtk_window());
    events.set_window(window.get());
    Knock knock{instance.get(), window->gtk_window()};
    const guint knock_watch = instance ? g_unix_fd_add(instance->listen_fd(), G_IO_IN, on_knock, &knock) : 0;
    if (options.on_window_created) options.on_window_created(*window);
    window->show();
    gtk_main();
    if (knock_watch) g_source_remove(knock_watch);
    events.set_window(nullptr);
    platform.set_parent(nullptr);
    return 0;
}

}  // namespace lumora::shell
