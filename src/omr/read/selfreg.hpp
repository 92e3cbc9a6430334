// The self-registration reader: reads a digit-grid field without a blank by locating the printed
// bubbles on the colour page itself (bubble-sized components of a pale-colour mask with a bright
// centre), fitting the field's lattice to them and measuring every bubble on the green channel.
// The fiducial alignment only says where to look and how large bubbles are.
#pragma once

#include <optional>
#include <vector>

#include "omr/image/image.hpp"
#include "omr/blank/lattice.hpp"
#include "omr/read/read.hpp"
#include "omr/records.hpp"
#include "omr/template.hpp"

namespace lumora::omr {

// The two channels the reader works on, as views into the page (no copy): for an RGB page they step
// over its three bytes per pixel; a grey page is both channels at once. Set up once per page and
// shared by its fields.
struct ColourChannels {
    ImageView red, green;
};
// `colour` is an RGB (3 channels) or grey (1 channel) page that must outlive the views.
ColourChannels split_channels(const ImageView& colour);

// One row of the pale-colour mask the lattice fit starts from, as bit words (pixel x at bit x % 64
// of word x / 64, bits past the end clear): set where red is below 160 and green above 114. `red`
// and `green` point at the row's first pixel, `step` bytes from pixel to pixel (1 for a grey page,
// whose channels are one).
void pale_mask_bits(const std::uint8_t* red, const std::uint8_t* green, std::size_t step, std::uint32_t w,
                    std::uint64_t* words);

// Closes a bit mask (BitMask layout, w × h) with a 3 by 3 square: dilation, then erosion, each
// looking only at neighbours inside the mask.
void close_mask_bits(std::vector<std::uint64_t>& mask, std::uint32_t w, std::uint32_t h);

// A bubble found on the page.
struct Candidate {
    double x = 0;
    double y = 0;
};

// Row groups of one column, ascending y, with the column's mean x.
struct ColumnGroups {
    std::vector<PointF> groups;
    double mean_x = 0;
};

// Splits values (already sorted) where neighbours are more than `gap` apart; returns group sizes.
std::vector<std::size_t> split_sorted(const std::vector<double>& sorted, double gap);

// Relative row indices of the row groups of a column: the first is 0, each next adds the rounded
// number of pitches to its predecessor (at least 1).
std::vector<int> relative_row_indices(const std::vector<PointF>& groups, double pitch);

// The fitted lattice of a field: centres by column and row, and whether a row group sat there.
struct SelfregLattice {
    LatticeColumns centres;
    std::vector<std::vector<bool>> measured;
    double row_pitch = 0;  // ad: the row pitch estimated from the page
    std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // the search region the bubbles were found in
};

// Fits the lattice of `field` to the bubbles of the page; none when any step of the fit fails.
std::optional<SelfregLattice> fit_selfreg_lattice(const ColourChannels& page, const Affine& transform,
                                                  const DigitGridField& field);

// Fill at p: share of the disc of radius max(0.5·size, 1) whose green value is below 90, or below
// `level`.
double green_disc_fill(const ImageView& green, PointF p, double size);
double green_disc_fill(const ImageView& green, PointF p, double size, std::uint8_t level);

// Whether the fitted lattice lies, by the median over its centres, more than 0.75 of the smaller
// pitch from where the fiducial alignment puts the template's bubbles: a lattice a whole row off
// (a row origin taken from the wrong row) is not trusted. A grid printed a little off its place
// (press drift, within half a pitch) still is.
bool lies_off_the_template(const SelfregLattice& lattice, const Affine& transform, const DigitGridField& field);

// The reading, or none when the fit fails or lies off the template (the caller then uses the
// template reader). Green below
// the field's mark level counts as ink (mark_level.hpp, measured on the green channel of the search
// region; never below 90 on white paper): pencil reads, a drop-out print (bright in green) never
// does.
std::optional<FieldReading> read_field_by_self_registration(const ColourChannels& page, const Affine& transform,
                                                            double alignment_confidence, const DigitGridField& field);
std::optional<ReaderOutcome> selfreg_outcome(const ColourChannels& page, const Affine& transform,
                                             double alignment_confidence, const DigitGridField& field);

}  // namespace lumora::omr
