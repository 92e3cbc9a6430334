// Quarter turns of a page: a sheet fed sideways or upside down is read on a copy turned upright,
// and what the readers measure on that copy is mapped back onto the page as it was scanned.
#pragma once

#include "omr/image/image.hpp"
#include "omr/records.hpp"

namespace lumora::omr {

// Normalises any count of clockwise quarter turns to 0..3.
int normal_turns(int quarter_turns);

// `src` turned clockwise by `quarter_turns` into `dst` (resized; any channel count).
void turn_image(const ImageView& src, int quarter_turns, Image& dst);

// Where the pixel coordinate p of a `width` × `height` image lands once the image is turned
// clockwise by `quarter_turns` (pixel centres map onto pixel centres).
PointF turn_point(PointF p, int quarter_turns, std::uint32_t width, std::uint32_t height);

// The same map as an affine transform of pixel coordinates.
Affine turn_affine(int quarter_turns, std::uint32_t width, std::uint32_t height);

// The quarter turns (0..3, clockwise) nearest to the rotation of a template-to-page transform.
int transform_turns(const Affine& t);

// outer ∘ inner: first `inner`, then `outer`.
Affine compose(const Affine& outer, const Affine& inner);

}  // namespace lumora::omr
