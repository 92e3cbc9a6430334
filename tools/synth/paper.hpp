// What happens to the paper itself before it reaches the scanner: a tint, the back's marks showing
// through, punched holes in the left margin (the scanner's dark backing seen through them) and the
// shadow of a fold. Each is off by default; a sheet without any is left exactly as it was.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "omr/image/image.hpp"
#include "omr/template.hpp"

namespace lumora::synth {

struct PaperConditions {
    std::string tint;           // "" white, else a name of paper_tints()
    double show_through = 0;    // share of the back's darkness seen on the front, 0 to about 0.3
    int holes = 0;              // punched holes in the left margin
    bool fold = false;          // a horizontal fold somewhere across the middle of the page
    bool any() const { return !tint.empty() || show_through > 0 || holes > 0 || fold; }
};

// Names of the paper tints, and the RGB of one.
const std::vector<std::string>& paper_tints();
bool is_paper_tint(const std::string& name);

// Holes, the fold's shadow and the back's marks on the master (`pixels_per_unit` pixels per template
// unit, grey or RGB); `back` is the master of the sheet's back, same size and channels, or null.
void mark_paper(omr::Image& master, double pixels_per_unit, const omr::Template& tmpl, const PaperConditions& paper,
                const omr::Image* back, std::uint64_t seed);

// The scanned page on tinted paper: each channel darkened as the paper's colour darkens it; a grey
// page by the tint's grey.
void tint_paper(omr::Image& scan, const std::string& tint);

}  // namespace lumora::synth
