// The GTK backend of the platform seam: main-thread jobs through the GLib main loop, native file
// choosers, links through GIO.
#pragma once

#include <gtk/gtk.h>

#include "shell/platform.hpp"

namespace lumora::shell {

class GtkPlatform final : public Platform {
public:
    void post_to_main(std::function<void()> job) override;
    Result<std::optional<std::string>> file_dialog(const FileDialogRequest& request) override;
    Status open_external(const std::string& url) override;

    // The window dialogs are attached to; set once the window exists.
    void set_parent(GtkWindow* parent) { parent_ = parent; }

private:
    GtkWindow* parent_ = nullptr;
};

}  // namespace lumora::shell
