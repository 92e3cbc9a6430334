// What the masked copy paints on a page: a white band and the rotated "MASKED" watermark, as PDF
// content stream text. Geometry is in PDF points, y upwards; operands are written as 32-bit reals.
#pragma once

#include <string>

#include "base/result.hpp"
#include "omr/template.hpp"

namespace lumora::omr {

// The watermark's font size and text origin for a region of width w and height h whose vertical
// centre is cy. The text is rotated 35 degrees counter-clockwise and its estimated centre lands on
// (w / 2, cy).
struct WatermarkPlacement {
    float size = 0;
    float tx = 0;
    float ty = 0;
};
WatermarkPlacement place_watermark(float w, float h, float cy);

// A rectangle on the page: lower-left corner and size, in points.
struct Region {
    float x0 = 0;
    float y0 = 0;
    float width = 0;
    float height = 0;
};

// The white band of a B-copy page, across the whole page width: its height is
// clamp(fraction, 0, 1) × page height, and it starts at the bottom edge or ends at the top edge.
Region band_area(const Region& page, double fraction, MaskPosition position);

// Bands lower than this carry no watermark.
constexpr float min_band_height_for_watermark = 12;

// Content text: the watermark alone, centred on `region` (uses font resource /F1), or the white
// band followed by the watermark centred in it when the band is high enough. Fails only when a
// number is not finite.
Result<std::string> watermark_content(const Region& region);
Result<std::string> band_content(const Region& band);

}  // namespace lumora::omr
