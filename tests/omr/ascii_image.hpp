// Tiny grey images drawn as text for the tests: '#' is ink (0), '+' mid grey (120), anything else
// paper (255).
#pragma once

#include <string>
#include <vector>

#include "omr/image/image.hpp"

namespace lumora::testing {

inline omr::Image ascii_image(const std::vector<std::string>& rows) {
    omr::Image img(std::uint32_t(rows.at(0).size()), std::uint32_t(rows.size()), 1, 255);
    for (std::uint32_t y = 0; y < img.height; ++y) {
        for (std::uint32_t x = 0; x < img.width; ++x) {
            const char c = rows[y][x];
            img.at(x, y) = c == '#' ? 0 : c == '+' ? 120 : 255;
        }
    }
    return img;
}

// Paints a filled square of side `side` centred on (cx, cy) with grey `ink`.
inline void fill_square(omr::Image& img, double cx, double cy, double side, std::uint8_t ink = 0) {
    for (long y = long(cy - side / 2); y < long(cy + side / 2); ++y) {
        for (long x = long(cx - side / 2); x < long(cx + side / 2); ++x) {
            if (x >= 0 && y >= 0 && x < long(img.width) && y < long(img.height)) img.at(std::uint32_t(x), std::uint32_t(y)) = ink;
        }
    }
}

inline void fill_disc(omr::Image& img, double cx, double cy, double r, std::uint8_t ink = 0) {
    for (long y = long(cy - r) - 1; y <= long(cy + r) + 1; ++y) {
        for (long x = long(cx - r) - 1; x <= long(cx + r) + 1; ++x) {
            if (x < 0 || y < 0 || x >= long(img.width) || y >= long(img.height)) continue;
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) img.at(std::uint32_t(x), std::uint32_t(y)) = ink;
        }
    }
}

}  // namespace lumora::testing
