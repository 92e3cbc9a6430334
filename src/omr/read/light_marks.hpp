// The light-mark reader: reads a column by how much darker each bubble's inside is than the same
// row's empty bubbles of the field, each measured against the paper right around it. A pencil
// barely pressed (grey 180 to 216 on white paper) never reaches the mark level of the other readers,
// yet a lone light mark in a column of empty bubbles is what the candidate meant; a tick or a cross
// covers too little of a bubble for a fill ratio, yet darkens it as clearly.
//
// It is asked only about fields the other readers flagged for nothing but columns they saw empty
// (decode.hpp: merge_readings), and keeps the margin rule: a column is read only with a clear
// winner: a bubble whose ink runs on outside it (a line through it, not a mark in it) is left out;
// of the others, the darkest is read when every other bubble of its column looks empty, or when it
// is darker than any erased mark and 1.5 times as dark as every other bubble (an erased bubble next
// to a darker mark is not a second mark); otherwise the column is doubtful.
#pragma once

#include <cstdint>

#include "omr/read/read.hpp"

namespace lumora::omr {

inline constexpr double kLightMarkMin = 0.07;     // least darkening of a bubble's inside to count
inline constexpr double kLightNoiseFactor = 6;    // × the field's own spread of empty bubbles
inline constexpr double kLightDarkMark = 0.3;     // a mark this dark is no erasure (erased pencil stays lighter)
inline constexpr double kLightRunnerUp = 2.0 / 3; // beside another counting bubble, the winner is 1.5 × as dark (as in the other readers)
inline constexpr double kLightPassingShare = 0.2; // darkening around a bubble beyond this share of its own: a line passing through
inline constexpr double kLineOutsideMin = 0.015;  // ... and at least this much (a mark's own edge stays below)

// How much darker one bubble is than the paper around it: inside (its inner disc) and just outside
// its printed ring, each 0 for paper and towards 1 for black.
struct BubbleDarkness {
    double inside = 0;
    double outside = 0;
};

// The column decision of this reader from the darkening of each row's bubble above the same row's
// empty bubbles (`inside`, `outside` indexed by row), `threshold` being the least darkening that counts.
ColumnDecision decide_light_column(std::uint32_t column, const std::vector<BubbleDarkness>& excess, double threshold,
                                   const DigitGridField& field);

// The reader itself (reader "light"); every column comes back Clean, Blank or Doubtful.
ReaderOutcome light_mark_outcome(const FieldContext& context);

// Whether the ink in bubble (column, row) runs on outside its printed ring as a pen line passing
// through does (a scribble through an empty column), measured against the same row's bubbles. A
// line across a bubble fills a third of it, ring and label included, which a fill ratio takes for a
// mark.
bool line_through_bubble(const FieldContext& context, std::uint32_t column, std::uint32_t row);

}  // namespace lumora::omr
