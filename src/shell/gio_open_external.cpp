/*
 * Launches the default application for a URI through GIO and turns a GError into a failed Status.
 */
#include "shell/gio_open_external.hpp"

#include <gio/gio.h>

namespace lumora::shell {

Status open_with_default_handler(const std::string& url) {
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return ok_status();
    // Copies the error text before g_error_free() releases it.
    std::string message = "failed to open " + url + ": " + (error ? error->message : "unknown error");
    if (error) g_error_free(error);
    return fail(message);
}

}  // namespace lumora::shell
