// Field lattices on the blank page: where every bubble of a digit-grid field lies, fitted to the
// printed bubbles rather than taken from the template, so that the blank-difference reader measures
// exactly on them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "omr/image/image.hpp"
#include "omr/records.hpp"
#include "omr/template.hpp"

namespace lumora::omr {

// Bubble centres by column (left to right), each column holding rows 0..rows-1; pixels of the blank.
using LatticeColumns = std::vector<std::vector<PointF>>;

struct FieldLattice {
    std::string field_id;
    LatticeColumns columns;
    double bubble_size = 0;  // bubble pixel size: bubble_width × the x-axis scale of the blank's transform
};

// Finds `n` equally spaced positions in `profile` that collect the most mass, with a pitch within
// ±20 % of `expected_pitch` (never below 4 pixels). n = 1 gives the middle of the profile. None when
// n is 0 or no pitch fits.
std::optional<std::vector<double>> profile_peak_fit(const std::vector<double>& profile, std::uint32_t n,
                                                    double expected_pitch);

// Fits the lattice of one digit-grid field on the grey blank aligned by `transform`: a profile fit
// along both axes inside the field's box, then up to 20 rounds of darkness-weighted centroid
// refinement with a straight-line fit per axis. Fails when the box leaves the page, a profile fit
// fails, or the field has no columns or no rows.
Result<FieldLattice> fit_field_lattice(const ImageView& grey, const Affine& transform, const DigitGridField& field);

}  // namespace lumora::omr
