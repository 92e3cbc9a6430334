// Small drawing helpers for reader tests: printed bubble outlines, pencil marks, pale colour prints.
#pragma once

#include <cmath>
#include <cstdint>

#include "omr/image/image.hpp"

namespace lumora::omr::testing {

// Sets every channel of the pixels whose centre lies within [inner, outer] of (cx, cy).
inline void paint_annulus(Image& img, double cx, double cy, double inner, double outer, const std::uint8_t (&rgb)[3]) {
    // Pixel centres lie at whole coordinates. The extra pixel around the circle covers the
    // truncation of the bounds, and clipping keeps the writes on the page when a circle overlaps
    // its border.
    const auto x0 = std::int64_t(std::max(0.0, cx - outer - 1)), x1 = std::int64_t(std::min(double(img.width - 1), cx + outer + 1));
    const auto y0 = std::int64_t(std::max(0.0, cy - outer - 1)), y1 = std::int64_t(std::min(double(img.height - 1), cy + outer + 1));
    for (auto y = y0; y <= y1; ++y) {
        for (auto x = x0; x <= x1; ++x) {
            const double d = std::hypot(double(x) - cx, double(y) - cy);
            if (d < inner || d > outer) continue;
            for (std::uint32_t c = 0; c < img.channels; ++c) {
                // A one-channel image has no colour of its own to take, so it gets the middle
                // value of rgb; grey callers pass three equal values.
                img.at(std::uint32_t(x), std::uint32_t(y), c) = img.channels == 1 ? rgb[1] : rgb[c];
            }
        }
    }
}

// The stroke is 1.5 pixels wide and lies inside the radius: radius 10 paints distances from 8.5 to
// 10.
inline void grey_ring(Image& img, double cx, double cy, double radius, std::uint8_t level = 60) {
    const std::uint8_t rgb[3] = {level, level, level};
    paint_annulus(img, cx, cy, radius - 1.5, radius, rgb);
}

// An inner radius of 0 rejects no pixel near the centre, so the ring becomes a filled disc.
inline void grey_disc(Image& img, double cx, double cy, double radius, std::uint8_t level = 40) {
    const std::uint8_t rgb[3] = {level, level, level};
    paint_annulus(img, cx, cy, 0, radius, rgb);
}

// The right and bottom limits are exclusive, and nothing is clipped here, so the rectangle must
// lie within the image.
inline void fill_rect(Image& img, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1, std::uint8_t v) {
    for (std::uint32_t y = y0; y < y1; ++y) {
        for (std::uint32_t x = x0; x < x1; ++x) {
            for (std::uint32_t c = 0; c < img.channels; ++c) img.at(x, y, c) = v;
        }
    }
}

}  // namespace lumora::omr::testing
