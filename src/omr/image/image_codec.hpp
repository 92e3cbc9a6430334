// Decoding an image from memory with its format recognised from the content (JPEG through
// libjpeg-turbo, PNG through libspng), and encoding PNG (libdeflate). Decoded images are 8-bit grey or 8-bit RGB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/result.hpp"
#include "omr/image/image.hpp"

namespace lumora::omr {

// Largest page image the engine accepts, in pixels (width × height). An A3 sheet scanned at 600 dpi
// has about 70 million; a file claiming more is refused before any pixel memory is taken.
inline constexpr std::uint64_t kMaxImagePixels = 120'000'000;

// "image of {w}x{h} pixels exceeds the limit of {kMaxImagePixels} pixels", or success.
Status check_pixel_limit(std::uint64_t width, std::uint64_t height);

enum class ImageFormat { Unknown, Jpeg, Png };
ImageFormat sniff_image_format(const std::uint8_t* data, std::size_t size);

// Decodes JPEG (grey stays grey; YCbCr and RGB give RGB; CMYK and YCCK are converted to RGB) or PNG
// (grey with or without alpha gives grey, anything else RGB; 16-bit samples are scaled to 8 bits).
// `out` is reused when its buffer already has the right size.
Status decode_image(const std::uint8_t* data, std::size_t size, Image& out);

// PNG of a grey or RGB image in its own pixel format, written for speed: rows unfiltered and
// compressed by libdeflate at level 1. Previews are shown once and thrown away; a scanned page's
// grain defeats stronger settings anyway (zlib's default level makes the file barely smaller in
// ten times the time).
Result<std::string> encode_png(const Image& image);

}  // namespace lumora::omr
