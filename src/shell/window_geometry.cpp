/*
 * Turns the window's stored JSON into a geometry and back, and fits it to the screens present now.
 * `geometry_from_json` rejects unusable sizes and bounds the numbers, which `fit_to_screens`
 * relies on when it adds positions and sizes. A position is kept whole or dropped whole
 * throughout.
 */
#include "shell/window_geometry.hpp"

#include <algorithm>

namespace lumora::shell {
namespace {

constexpr int kLimit = 1 << 20;  // beyond any screen; keeps the arithmetic below far from overflow

std::optional<int> whole_number(const nlohmann::json& entries, const char* key) {
    const auto it = entries.find(key);
    if (it == entries.end() || !it->is_number()) return std::nullopt;
    const double value = it->get<double>();
    // The range is tested before the cast, because converting a double that does not fit an int is
    // undefined. Fractions are cut: 1100.7 gives 1100.
    if (!(value >= -kLimit && value <= kLimit)) return std::nullopt;  // also refuses NaN
    return static_cast<int>(value);
}

// Whether a strip of the window's top (the title bar) of at least this size shows on `area`.
bool top_strip_visible(int x, int y, int width, const ScreenArea& area) {
    constexpr int kStripWidth = 100, kStripHeight = 40;
    const int left = std::max(x, area.x), right = std::min(x + width, area.x + area.width);
    const int top = std::max(y, area.y), bottom = std::min(y + kStripHeight, area.y + area.height);
    // On a 1920 wide screen at 0, a 1100 wide window at x = 1800 shows 120 pixels and passes; at
    // 1850 it shows 70 and fails. The full 40 pixels of height must show, so y = -10 fails on a
    // screen starting at 0.
    return right - left >= std::min(kStripWidth, width) && bottom - top >= kStripHeight;
}

}  // namespace

std::optional<WindowGeometry> geometry_from_json(const nlohmann::json& entries) {
    if (!entries.is_object()) return std::nullopt;
    WindowGeometry geometry;
    const auto width = whole_number(entries, "width"), height = whole_number(entries, "height");
    if (!width || !height || *width <= 0 || *height <= 0) return std::nullopt;
    geometry.width = *width;
    geometry.height = *height;
    geometry.x = whole_number(entries, "x");
    geometry.y = whole_number(entries, "y");
    // One coordinate alone cannot place a window.
    if (!geometry.x || !geometry.y) geometry.x = geometry.y = std::nullopt;
    const auto maximized = entries.find("maximized");
    geometry.maximized = maximized != entries.end() && maximized->is_boolean() && maximized->get<bool>();
    return geometry;
}

nlohmann::json geometry_to_json(const WindowGeometry& geometry) {
    nlohmann::json entries{{"width", geometry.width}, {"height", geometry.height}, {"maximized", geometry.maximized}};
    if (geometry.x && geometry.y) {
        entries["x"] = *geometry.x;
        entries["y"] = *geometry.y;
    }
    return entries;
}

WindowGeometry fit_to_screens(WindowGeometry geometry, const std::vector<ScreenArea>& screens) {
    // The two maxima may come from different screens: 2560x1080 and 1080x1920 allow 2560x1920.
    int widest = 0, tallest = 0;
    for (const auto& area : screens) {
        widest = std::max(widest, area.width);
        tallest = std::max(tallest, area.height);
    }
    // std::clamp needs its lower bound not to exceed the upper, so a screen narrower than the
    // minimum still yields 400.
    const int max_width = widest > 0 ? std::max(widest, kMinWindowWidth) : kLimit;
    const int max_height = tallest > 0 ? std::max(tallest, kMinWindowHeight) : kLimit;
    geometry.width = std::clamp(geometry.width, kMinWindowWidth, max_width);
    geometry.height = std::clamp(geometry.height, kMinWindowHeight, max_height);
    if (geometry.x && geometry.y) {
        // Uses the width already clamped above. With no screens nothing matches, and the position
        // is dropped.
        const bool visible = std::any_of(screens.begin(), screens.end(), [&](const ScreenArea& area) {
            return top_strip_visible(*geometry.x, *geometry.y, geometry.width, area);
        });
        if (!visible) geometry.x = geometry.y = std::nullopt;
    }
    return geometry;
}

}  // namespace lumora::shell
