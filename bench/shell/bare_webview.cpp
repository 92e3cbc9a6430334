// The baseline of the start-up benchmark: a bare GTK window with a WebKitGTK web view showing a
// small HTML string, with none of the shell. Prints "first paint after N ms" as lumora-desktop does
// under LUMORA_DEBUG=1, then idles until killed.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

#include "shell/debug_log.hpp"

namespace {
bool loaded = false;
bool painted = false;
}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer) {
                         if (event == WEBKIT_LOAD_FINISHED) {
                             loaded = true;
                             gtk_widget_queue_draw(GTK_WIDGET(v));
                         }
                     }),
                     nullptr);
    g_signal_connect_after(view, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer) -> gboolean {
                               if (loaded && !painted) {
                                   painted = true;
                                   std::fprintf(stderr, "[shell] first paint after %ld ms\n",
                                                lumora::shell::milliseconds_since_start());
                               }
                               return FALSE;
                           }),
                           nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><html><body><h1>baseline</h1></body></html>", nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
