// Drawing the synthetic sheet: printed parts (fiducials, frames, bubble outlines with their digit
// labels, write-in boxes, lines of "text") and what a candidate adds (marks of chosen darkness, size
// and neatness, erased marks, stray strokes). Coordinates are template units; the canvas has
// `pixels_per_unit` pixels per unit.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "omr/image/image.hpp"
#include "omr/template.hpp"

namespace lumora::synth {

// What the candidate draws in a bubble: a filled disc as asked, or a tick or a cross instead.
enum class MarkShape { Disc, Tick, Cross };

struct MarkStyle {
    double ink = 60;         // grey level of the pencil, 0 black .. 255 paper
    double size = 0.95;      // mark radius as a share of the bubble radius
    double neatness = 0.9;   // 1 a clean disc; lower is ragged, off-centre and patchy
    MarkShape shape = MarkShape::Disc;
};

// How the sheet's bubbles are printed: black like the rest of the page, or in a light drop-out
// colour (cyan, grey about 185) that scanners and readers are meant to see through. Fiducials,
// frames and text stay black either way.
enum class PrintStyle { Black, DropOut };
inline constexpr double kDropOutRgb[3] = {120, 200, 220};  // BT.709 grey ≈ 185

struct SheetContent {
    // field id → one character per column: the digit marked, or '_' for a column left empty
    std::map<std::string, std::string> values;
    // field id → column → a second row marked in that column (a column with two marks)
    std::map<std::string, std::map<std::uint32_t, std::uint32_t>> second_marks;
    MarkStyle mark;
    int stray_marks = 0;  // pen strokes and dots anywhere on the page
    int erasures = 0;     // half-erased marks left in other bubbles of a marked column
    int scribbles = 0;    // pen zigzags through the bubble grids
    std::uint64_t seed = 1;
};

// The sheet with `content` marked on it, or the blank sheet when `content` is null: grey for black
// print, RGB for drop-out print.
omr::Image render_sheet(const omr::Template& tmpl, const SheetContent* content, double pixels_per_unit,
                        PrintStyle print = PrintStyle::Black);

}  // namespace lumora::synth
