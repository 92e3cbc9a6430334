// The grey level below which a pixel counts as a mark, measured on the page itself: from the
// paper's own white and the darkest marks of the part of the page that is read. A fixed level
// misses pencil on a pale scan, or counts a light drop-out print on a dark one; a measured level
// follows the page.
//
// The level is halfway between the paper and the darkest marks, never nearer the paper than 75
// grey levels (a drop-out colour prints about 70 levels below white and must never count; pencil,
// even hard, is 125 or more below), and never below the reader's own fixed level on a page whose
// paper is white enough for it (so a page that read before reads the same marks now).
#pragma once

#include <cstdint>

#include "omr/image/image.hpp"

namespace lumora::omr {

inline constexpr int kMinMarkContrast = 75;  // a mark is at least this much darker than the paper

struct PageInk {
    std::uint8_t paper = 255;    // the 75th percentile: bubbles, labels and marks cover far less
    std::uint8_t darkest = 255;  // the 1st percentile: the darkest marks (or print) in the box
};

// The percentiles of the box [x0, x1) × [y0, y1) of `view` (clipped to it; one channel: the first
// of each pixel, so a view that steps over RGB triples reads one colour); white for an empty box.
PageInk measure_ink(const ImageView& view, double x0, double y0, double x1, double y1);

// min(max((paper + darkest) / 2, floor), paper − 75), at least 1: pixels strictly below it are ink.
std::uint8_t mark_level(const PageInk& ink, std::uint8_t floor);

}  // namespace lumora::omr
