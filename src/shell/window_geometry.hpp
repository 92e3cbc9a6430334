// The main window's size and position between starts, kept in the data folder's "window.json":
// {"width": 1100, "height": 760, "x": 40, "y": 30, "maximized": false}. What is read back is fitted
// to the screens of this start, so that a window closed on a monitor that is gone, or stored with
// nonsense, still opens whole and in sight.
#pragma once

#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

namespace lumora::shell {

struct ScreenArea {
    int x = 0, y = 0, width = 0, height = 0;
};

struct WindowGeometry {
    int width = 0, height = 0;
    std::optional<int> x, y;  // none on desktops that place windows themselves (Wayland)
    bool maximized = false;
};

inline constexpr const char* kWindowGeometryFile = "window.json";
inline constexpr int kMinWindowWidth = 400;
inline constexpr int kMinWindowHeight = 300;

// The stored geometry, or none when the entries are missing or not numbers.
std::optional<WindowGeometry> geometry_from_json(const nlohmann::json& entries);
nlohmann::json geometry_to_json(const WindowGeometry& geometry);

// Fits a stored geometry to this start's screen work areas: the size is kept between the minimum
// and the largest work area, and the position only while the window's top strip (where the title
// bar is) lies on one of them; otherwise the desktop places the window.
WindowGeometry fit_to_screens(WindowGeometry geometry, const std::vector<ScreenArea>& screens);

}  // namespace lumora::shell
