// Keeps a GtkWindow's size, position and maximized state in the key-value store file
// "window.json" (see window_geometry.hpp): restored before the window is shown, saved half a
// second after it last moved or changed size, and when it closes.
#pragma once

#include <gtk/gtk.h>

#include "shell/key_value_store.hpp"

namespace lumora::shell {

// Call before the window is first shown. `store` must outlive the window.
void keep_window_geometry(GtkWindow* window, KeyValueStore& store);

}  // namespace lumora::shell
