// How well a template's bubble grids sit on what is printed on a page under a given alignment: the
// evidence that decides a sheet's orientation when its corner marks look the same either way, and
// that confirms an alignment resting on fewer marks than the template has.
#pragma once

#include <optional>

#include "omr/image/image.hpp"
#include "omr/records.hpp"
#include "omr/template.hpp"

namespace lumora::omr {

// Share of the template's bubbles (digit grids) that find a printed outline or a mark where
// `transform` puts them: a bubble counts when most of its circle is inked against the paper just
// around it. With `look_around`, a grid not found where `transform` puts it is looked for up to half a
// pitch around (a grid printed a little off its place by a drifting press is still the grid). None
// when the template has no bubble large enough on this page to judge.
std::optional<double> printed_lattice_support(const ImageView& grey, const Template& tmpl, const Affine& transform,
                                              bool look_around);

}  // namespace lumora::omr
