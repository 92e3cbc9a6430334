// Decoding a colour JPEG together with its grey image. Converting the whole decoded page to grey
// afterwards reads every colour pixel back from memory; converting each band of rows as soon as the
// decoder has written it reads them from the cache instead. The colour pixels are the ones the
// TurboJPEG decode of decode_image gives (the same library and settings: accurate integer DCT,
// smooth upsampling), and the grey pixels are rgb_to_grey's of them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/result.hpp"
#include "omr/image/image.hpp"

namespace lumora::omr {

// Fills `rgb` (three channels) and `grey` from a JPEG of three colour components (YCbCr or RGB).
// Fails, leaving both images unspecified, on any other JPEG, on a page past the pixel limit and on
// any data libjpeg reports as damaged; the caller then decodes it the ordinary way, which words
// the error.
Status decode_colour_jpeg_with_grey(const std::uint8_t* data, std::size_t size, Image& rgb, Image& grey);

}  // namespace lumora::omr
