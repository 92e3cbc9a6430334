// What lives between scan_extract, scan_align and scan_decode for one PDF path.
#pragma once

#include <optional>
#include <vector>

#include "omr/image/image.hpp"
#include "omr/records.hpp"

namespace lumora::omr {

struct Alignment {
    Affine transform;
    double confidence = 0;
};

struct ScanSession {
    std::optional<Alignment> alignment;                          // set by scan_align
    Image grey;                                                  // 8-bit grey page image
    // 8-bit RGB page image. Left empty for a grey page: its colour copy is the grey image in all
    // three channels, so it is not stored twice (use colour_at).
    Image colour;
    std::optional<std::vector<LocatedFiducial>> located_fiducials;  // set by scan_align

    bool colour_is_grey() const { return colour.empty(); }
    // Channel c (0 R, 1 G, 2 B) of the colour page at (x, y).
    std::uint8_t colour_at(std::uint32_t x, std::uint32_t y, std::uint32_t c) const {
        return colour.empty() ? grey.at(x, y) : colour.at(x, y, c);
    }
};

// Prepared once per blank page and shared read-only between readers.
struct BlankReference;

}  // namespace lumora::omr
