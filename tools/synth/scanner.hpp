// What a document scanner does to a sheet: resolution, rotation and feed offset, blur, sensor
// noise, uneven lighting and a colour cast; JPEG quality applies when the page is encoded.
#pragma once

#include "omr/image/image.hpp"
#include "omr/template.hpp"

namespace lumora::synth {

struct ScanConditions {
    double dpi = 200;
    double rotation_deg = 0;  // about the page centre, clockwise positive on the page
    double shift_x = 0;       // feed offset, template units
    double shift_y = 0;
    double blur = 0;          // Gaussian deviation, scan pixels
    double noise = 0;         // Gaussian deviation of grey levels
    double lighting = 0;      // 0 even; 0.25 darkens the far corner by a quarter
    int jpeg_quality = 90;
    // Geometry of the print and the feed (defaults leave the scan as it was).
    double print_scale = 1;    // the form printed at this share of its size about the page centre
    double stretch = 1;        // feed stretch along the page's height (1.03: 3 % longer)
    double backing_margin = 0; // inches of scanner backing around the sheet on every side
    double backing_grey = 255; // grey of that backing and of anything off the sheet (black: about 15)
    int quarter_turns = 0;     // the sheet fed turned by this many quarter turns clockwise
};

// The scanned page of a sheet rendered at `master_scale` pixels per template unit, with the
// master's channels (grey or RGB).
omr::Image scan_sheet(const omr::Image& master, double master_scale, const omr::Template& tmpl,
                      const ScanConditions& conditions, std::uint64_t seed);

// The image turned by `quarter_turns` quarter turns clockwise (a sheet fed sideways or upside down).
omr::Image turn_clockwise(const omr::Image& image, int quarter_turns);

// The colour scan of a grey page: paper slightly warm, as real scanners give it.
omr::Image tint_to_rgb(const omr::Image& grey);

}  // namespace lumora::synth
