/*
 * Runs jobs on the GLib main loop, shows native file choosers and passes links on to the default
 * handler. A posted job lives on the heap until the loop has run it once. A file dialog blocks its
 * caller until the user answers, then yields a path, an empty optional for no choice, or a failure
 * if no dialog could be created.
 */
#include "shell/gtk_platform.hpp"

#include <memory>

#include "shell/gio_open_external.hpp"

namespace lumora::shell {

void GtkPlatform::post_to_main(std::function<void()> job) {
    auto* held = new std::function<void()>(std::move(job));
    // GLib accepts idle sources from any thread. G_SOURCE_REMOVE makes this one run once, after
    // which the destroy notify frees the job.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        held, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

Result<std::optional<std::string>> GtkPlatform::file_dialog(const FileDialogRequest& request) {
    GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
    const char* accept = "_Open";
    if (request.kind == FileDialogRequest::Kind::PickFolder) action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
    if (request.kind == FileDialogRequest::Kind::SaveFile) {
        action = GTK_FILE_CHOOSER_ACTION_SAVE;
        accept = "_Save";
    }
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(request.title.c_str(), parent_, action, accept, "_Cancel");
    if (!dialog) return fail("failed to open a file dialog");
    std::unique_ptr<GtkFileChooserNative, void (*)(GtkFileChooserNative*)> owned(
        dialog, [](GtkFileChooserNative* d) { g_object_unref(d); });
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    for (const auto& filter : request.filters) {
        GtkFileFilter* gtk_filter = gtk_file_filter_new();
        gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
        for (const auto& extension : filter.extensions) {
            // Extensions come without a dot: "png" becomes "*.png", while "*" stays as it is and
            // matches every name.
            gtk_file_filter_add_pattern(gtk_filter, extension == "*" ? "*" : ("*." + extension).c_str());
        }
        gtk_file_chooser_add_filter(chooser, gtk_filter);
    }
    if (request.kind == FileDialogRequest::Kind::SaveFile) {
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        if (!request.default_path.empty()) {
            // "/home/u/a.json" splits into "/home/u" and "a.json". A bare "a.json" gives the
            // folder ".", which is not applied, so only the name is proposed.
            gchar* folder = g_path_get_dirname(request.default_path.c_str());
            gchar* name = g_path_get_basename(request.default_path.c_str());
            if (g_path_is_absolute(request.default_path.c_str())) gtk_file_chooser_set_current_folder(chooser, folder);
            gtk_file_chooser_set_current_name(chooser, name);
            g_free(folder);
            g_free(name);
        }
    }
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) != GTK_RESPONSE_ACCEPT) return std::optional<std::string>();
    // GTK returns null when the choice has no local path; that is answered like a cancel.
    gchar* chosen = gtk_file_chooser_get_filename(chooser);
    if (!chosen) return std::optional<std::string>();
    std::string path(chosen);
    g_free(chosen);
    return std::optional<std::string>(std::move(path));
}

Status GtkPlatform::open_external(const std::string& url) { return open_with_default_handler(url); }

}  // namespace lumora::shell
