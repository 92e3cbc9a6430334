// Resizing a grey image with a separable triangle (linear) filter whose support widens by the
// reduction factor when shrinking, so that every source pixel contributes.
#pragma once

#include <cstdint>

#include "omr/image/image.hpp"

namespace lumora::omr {

// Resized copy of a one-channel image; values rounded to the nearest integer and clamped to 0..255.
Image resample_triangle(const ImageView& grey, std::uint32_t width, std::uint32_t height);

// The same, written into the top-left width × height pixels of `out` (one channel, at least that
// large), so that a caller placing the result on a larger canvas needs no second page in memory.
void resample_triangle_into(const ImageView& grey, std::uint32_t width, std::uint32_t height, Image& out);

// A smaller copy of a page for the screens that show it smaller than its pixels: width and height
// are the page's times `scale`, rounded (at least 1), so a point (x, y) of the page is (x, y) × scale
// on the copy. Colour pages are resized channel by channel and stay colour.
Image scaled_page(const Image& page, double scale);

}  // namespace lumora::omr
