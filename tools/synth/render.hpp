// Drawing the synthetic sheet: printed parts (fiducials, frames, bubble outlines with their digit
// labels, write-in boxes, lines of "text") and what a candidate adds (marks of chosen darkness, size
// and neatness, erased marks, stray strokes). Coordinates are template units; the canvas has
// `pixels_per_unit` pixels per unit.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "omr/image.hpp"
#include "omr/template.hpp"

namespace lumora::synth {

struct MarkStyle {
    double ink = 60;         // grey level of the pencil, 0 black .. 255 paper
    double size = 0.95;      // mark radius as a share of the bubble radius
    double neatness = 0.9;   // 1 a clean disc; lower is ragged, off-centre and patchy
};

struct SheetContent {
    std::map<std::string, std::string> values;  // field id → digits to mark, one per column
    MarkStyle mark;
    int stray_marks = 0;  // pen strokes and dots anywhere on the page
    int erasures = 0;     // half-erased marks left in other bubbles of a marked column
    std::uint64_t seed = 1;
};

// The sheet with `content` marked on it, or the blank sheet when `content` is null.
omr::Image render_sheet(const omr::Template& tmpl, const SheetContent* content, double pixels_per_unit);

}  // namespace lumora::synth
