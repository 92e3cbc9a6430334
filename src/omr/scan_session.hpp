// What lives between scan_extract, scan_align and scan_decode for one PDF path.
#pragma once

#include <optional>
#include <vector>

#include "omr/image.hpp"
#include "omr/records.hpp"

namespace lumora::omr {

struct Alignment {
    Affine transform;
    double confidence = 0;
};

struct ScanSession {
    std::optional<Alignment> alignment;                          // set by scan_align
    Image grey;                                                  // 8-bit grey page image
    Image colour;                                                // 8-bit RGB page image
    std::optional<std::vector<LocatedFiducial>> located_fiducials;  // set by scan_align
};

// Prepared once per blank page and shared read-only between readers.
struct BlankReference;

}  // namespace lumora::omr
