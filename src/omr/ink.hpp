// The ink threshold: the grey level below which a pixel of a box counts as printed or written ink.
// Used on the blank page to fit field lattices and on scans to find marks around a placed lattice.
#pragma once

#include <cstdint>

#include "omr/image.hpp"

namespace lumora::omr {

// Otsu's level over the 256-bin histogram of `pixels` (the lower class holds the bins up to and
// including the level; the first level reaching the largest between-class variance wins).
std::uint8_t otsu_level(const std::uint64_t (&histogram)[256]);

// Ink threshold of the box x0 ≤ x < x1, y0 ≤ y < y1 of a grey image: Otsu's level clamped to
// 120..220, or 220 when the box (clipped to the image) is empty. A pixel is ink when its grey
// value is strictly below the threshold.
std::uint8_t ink_threshold(const ImageView& grey, double x0, double y0, double x1, double y1);

}  // namespace lumora::omr
