// The colours of the window theme: the background of the window and of its web view.
#pragma once

namespace lumora::shell {

struct ThemeColour {
    const char* hex;  // "#rrggbb", opaque
    double red, green, blue;
};

inline constexpr ThemeColour kLightBackground{"#f4f2ee", 0xf4 / 255.0, 0xf2 / 255.0, 0xee / 255.0};
inline constexpr ThemeColour kDarkBackground{"#111114", 0x11 / 255.0, 0x11 / 255.0, 0x14 / 255.0};

inline constexpr const ThemeColour& theme_background(bool dark) { return dark ? kDarkBackground : kLightBackground; }

}  // namespace lumora::shell
