// Clearing the part of a JPEG that lies under a masked page's band, in the JPEG's own frequency
// domain: the quantized coefficients are read and written back with libjpeg, so the rest of the
// picture keeps its exact coefficients (no second generation of JPEG loss) and the file keeps its
// colour model, subsampling, quantization tables and progressive form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "omr/mask/band_cover.hpp"

namespace lumora::omr {

// `white` holds the samples, one per colour component of the decoded image (grey, RGB or CMYK
// as the PDF reads them), that show white. Blocks wholly under the band become that flat colour;
// blocks the band's edge crosses are decoded, their covered pixels set and re-quantized. Markers
// other than the frame's own (EXIF and its thumbnail, comments, ICC profiles) are not copied.
// Fails on data libjpeg warns about: a damaged picture is not handed out as masked.
Result<std::string> clear_jpeg_band(std::string_view jpeg, const std::vector<Affine>& placements, const Region& band,
                                    const std::vector<std::uint8_t>& white);

}  // namespace lumora::omr
