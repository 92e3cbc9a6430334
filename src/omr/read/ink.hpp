// The ink threshold: the grey level below which a pixel of a box counts as printed or written ink.
// Used on the blank page to fit field lattices and on scans to find marks around a placed lattice.
#pragma once

#include <cstdint>

#include <optional>

#include "omr/image/image.hpp"

namespace lumora::omr {

// Ink threshold of the box x0 ≤ x < x1, y0 ≤ y < y1 of a grey image: Otsu's level clamped to
// 120..220, or 220 when the box (clipped to the image) is empty. A pixel is ink when its grey
// value is strictly below the threshold.
std::uint8_t ink_threshold(const ImageView& grey, double x0, double y0, double x1, double y1);

// Darkness-weighted centroid of the pixels x0 ≤ x ≤ x1, y0 ≤ y ≤ y1 (inside the image): a pixel of
// grey g below `thr` weighs thr − g. None when the total weight is 0.
std::optional<PointF> ink_centroid(const ImageView& grey, std::int64_t x0, std::int64_t x1, std::int64_t y0,
                                   std::int64_t y1, std::uint8_t thr);

}  // namespace lumora::omr
