// The command that makes the native window follow the UI's light or dark theme.
#pragma once

#include "host/command.hpp"

namespace lumora::host {

// set_window_theme(dark: boolean) → null. Runs on the main thread against the calling window;
// a caller that is not a window is refused.
Command set_window_theme_command();

// Text of the refusal when no window called.
inline constexpr const char* kNotAWindowMessage = "set_window_theme can only be called from a window";

}  // namespace lumora::host
