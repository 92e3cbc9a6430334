// Clearing the part of an image's decoded samples that lies under a masked page's band: rows of
// `components` samples of `bits` each (packed from the high bit, rows padded to whole bytes).
#pragma once

#include <cstdint>
#include <string>

#include "base/result.hpp"
#include "omr/mask/band_cover.hpp"
#include "omr/pdf/image_white.hpp"

namespace lumora::omr {

// Sets every pixel whose centre lies under the band to `format.white`. Fails when `samples` is shorter than
// `width` × `height` pixels need.
Status clear_sample_band(std::string& samples, std::uint32_t width, std::uint32_t height, const SampleFormat& format,
                         const BandCover& cover);

}  // namespace lumora::omr
