// The synthetic answer sheet: an A4 page designed at 200 dpi (template units are pixels of that
// design page) with four square fiducials in the corners and three digit grids: a 10-column roll
// number, an 8-column booklet number and a 6-column question paper ID.
#pragma once

#include <nlohmann/json.hpp>

#include "omr/template.hpp"

namespace lumora::synth {

inline constexpr double kDesignDpi = 200;
inline constexpr double kPageWidthInches = 8.27;
inline constexpr double kPageHeightInches = 11.69;
inline constexpr double kFiducialSide = 44;         // template units
inline constexpr double kFiducialInset = 190;       // centre to the page edges
inline constexpr double kFiducialErrorZone = 100;   // search radius the designer gave the marks

// The sheet's template, as the server would hand it to the station.
omr::Template sheet_template();
nlohmann::ordered_json template_json(const omr::Template& tmpl);

}  // namespace lumora::synth
