// What a template may hold. Templates come from the institution's server, so they are outside input:
// a field of 4294967295 columns or a mark searched over a square kilometre of template units would
// make the readers allocate gigabytes or search for minutes. Every command that takes a template
// checks it against these bounds before any work; a real sheet stays far inside them (an A4 sheet
// designed at 200 dpi is 1654 × 2338 units, with 4 marks and a few grids of at most 16 × 26 bubbles).
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/result.hpp"
#include "omr/template.hpp"

namespace lumora::omr {

struct TemplateLimits {
    static constexpr double kMaxPageSide = 20000;          // template units: A4 designed at 2400 dpi
    static constexpr std::size_t kMaxFiducials = 16;
    static constexpr std::size_t kMaxFields = 64;
    static constexpr std::uint32_t kMaxColumns = 100;
    static constexpr std::uint32_t kMaxRows = 100;
    static constexpr std::uint64_t kMaxBubblesPerField = 2500;
    static constexpr std::uint64_t kMaxBubbles = 10000;     // in all fields together
    static constexpr double kMaxBubbleShare = 1.0 / 20;     // bubble width, of the longer page side
    static constexpr double kMaxSearchShare = 1.0 / 4;      // a mark's search radius, of the longer side
    static constexpr std::size_t kMaxLabels = 100;
    static constexpr std::size_t kMaxTextBytes = 256;       // ids, types and labels
};

// None when `tmpl` is within the limits, else what is wrong, for example
// "field `roll`: 4294967295 columns, at most 100". Coordinates must be finite and lie within one
// page side of the page (a mark or grid slightly off the design image is fine); a bubble's width is
// at most 1/20 of the longer page side (a real one is 1/80) and a mark's search radius at most 1/4
// (a real one is 1/20).
Status check_template_limits(const Template& tmpl);

}  // namespace lumora::omr
