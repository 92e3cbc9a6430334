/*
 * Remembers a window's geometry through one heap-allocated Keeper shared by three signal handlers.
 * Move, resize and state events update the Keeper and start a delayed save, while destruction
 * saves directly. The stored geometry is applied before the handlers are connected. The Keeper is
 * freed with the "destroy" connection, so no timer may be left running by then.
 */
#include "shell/gtk_window_geometry.hpp"

#include <vector>

#include "shell/debug_log.hpp"
#include "shell/window_geometry.hpp"

namespace lumora::shell {
namespace {

constexpr guint kSaveDelayMs = 500;

struct Keeper {
    GtkWindow* window = nullptr;
    KeyValueStore* store = nullptr;
    WindowGeometry last;  // the size and position outside the maximized state
    guint pending = 0;    // the delayed save's source, 0 when none is due
};

std::vector<ScreenArea> work_areas(GtkWindow* window) {
    std::vector<ScreenArea> areas;
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
        GdkRectangle area;
        gdk_monitor_get_workarea(gdk_display_get_monitor(display, i), &area);
        areas.push_back({area.x, area.y, area.width, area.height});
    }
    return areas;
}

// Writes the entries one by one and stops at the first that fails, without saving the file.
void save(Keeper& keeper) {
    if (keeper.last.width <= 0) return;  // never shown
    const auto entries = geometry_to_json(keeper.last);
    for (const auto& [key, value] : entries.items()) {
        if (auto status = keeper.store->set(kWindowGeometryFile, key, value); !status) return;
    }
    // The position is optional. Without this removal an old x and y would stay in the store beside
    // the new size.
    if (!entries.contains("x")) {
        keeper.store->remove(kWindowGeometryFile, "x");
        keeper.store->remove(kWindowGeometryFile, "y");
    }
    if (auto saved = keeper.store->save(kWindowGeometryFile); !saved) {
        debug_log("[shell] window size not saved: " + saved.error());
    }
}

gboolean save_now(gpointer data) {
    auto& keeper = *static_cast<Keeper*>(data);
    // Cleared because this source ends with the return below; save_soon would otherwise try to
    // remove a source that no longer exists.
    keeper.pending = 0;
    save(keeper);
    return G_SOURCE_REMOVE;
}

// Each call restarts the delay, so a drag gives one write: events at 0, 200 and 400 ms lead to a
// single save at about 900 ms.
void save_soon(Keeper& keeper) {
    if (keeper.pending) g_source_remove(keeper.pending);
    keeper.pending = g_timeout_add(kSaveDelayMs, save_now, &keeper);
}

// The window moved or changed size (also on the first show): remember it outside maximized. The
// window's own state is asked, as this can come before the state change that caused it.
gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer data) {
    auto& keeper = *static_cast<Keeper*>(data);
    // The maximized size is left out, so that `last` still holds the size to go back to.
    if (!gtk_window_is_maximized(keeper.window)) {
        gtk_window_get_size(keeper.window, &keeper.last.width, &keeper.last.height);
        int x = 0, y = 0;
        gtk_window_get_position(keeper.window, &x, &y);
        keeper.last.x = x;
        keeper.last.y = y;
    }
    save_soon(keeper);
    return FALSE;
}

gboolean on_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    auto& keeper = *static_cast<Keeper*>(data);
    // Other state changes, such as focus, also arrive here and need no save.
    if (event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) {
        keeper.last.maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
        save_soon(keeper);
    }
    return FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
    auto* keeper = static_cast<Keeper*>(data);
    // The Keeper is about to be freed, so a timer still due would run on freed memory. The save it
    // stood for is made directly below.
    if (keeper->pending) g_source_remove(keeper->pending);
    keeper->pending = 0;
    save(*keeper);
}

void restore(Keeper& keeper) {
    auto stored = keeper.store->load(kWindowGeometryFile);
    if (!stored) return;
    auto geometry = geometry_from_json(*stored);
    if (!geometry) return;
    const WindowGeometry fitted = fit_to_screens(*geometry, work_areas(keeper.window));
    // Kept even if the window opens maximized: on_configure then records no size, and a save still
    // writes the normal one.
    keeper.last = fitted;
    gtk_window_set_default_size(keeper.window, fitted.width, fitted.height);
    // Moves only when both coordinates are known; otherwise the placement is left to the window
    // manager.
    if (fitted.x && fitted.y) gtk_window_move(keeper.window, *fitted.x, *fitted.y);
    if (fitted.maximized) gtk_window_maximize(keeper.window);
}

}  // namespace

void keep_window_geometry(GtkWindow* window, KeyValueStore& store) {
    auto* keeper = new Keeper{window, &store, {}, 0};
    restore(*keeper);
    g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), keeper);
    g_signal_connect(window, "window-state-event", G_CALLBACK(on_state), keeper);
    // Saved when the window closes; the keeper goes with the window.
    g_signal_connect_data(window, "destroy", G_CALLBACK(on_destroy), keeper,
                          [](gpointer data, GClosure*) { delete static_cast<Keeper*>(data); },
                          GConnectFlags(0));
}

}  // namespace lumora::shell
