// Conversions of a decoded page image into the two images the readers use: 8-bit grey (ITU-R BT.709
// luminance) and 8-bit RGB. Neither rescales: both keep the page's width and height.
#pragma once

#include "omr/image/image.hpp"

namespace lumora::omr {

// BT.709 luminance of one RGB pixel: (2126 R + 7152 G + 722 B) / 10000, truncated.
inline std::uint8_t bt709_luma(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return static_cast<std::uint8_t>((2126u * r + 7152u * g + 722u * b) / 10000u);
}

// The grey image of a grey (1 channel) or RGB (3 channels) page. `out` is reused when it already
// holds a buffer of the right size, so a caller reading sheet after sheet pays no fresh allocation.
void convert_to_grey(const Image& page, Image& out);
Image to_grey(const Image& page);
// bt709_luma of `pixels` RGB triples, written to `grey`.
void rgb_to_grey(const std::uint8_t* rgb, std::size_t pixels, std::uint8_t* grey);

// The RGB image of a page: grey replicated into three channels, RGB copied.
Image to_rgb(const Image& page);

// CMYK samples (4 bytes per pixel) to RGB: R = (255 − C)·(255 − K) / 255 and likewise for G and B,
// with integer arithmetic and truncating division.
void cmyk_to_rgb(const std::uint8_t* cmyk, std::size_t pixels, std::uint8_t* rgb);

// The grey image of 1-bit rows (from the high bit, `stride` bytes per row): a 0 bit becomes
// `level0`, a 1 bit `level1`. `out` is reused like convert_to_grey's.
void bilevel_to_grey(const std::uint8_t* rows, std::size_t stride, std::uint32_t width, std::uint32_t height,
                     std::uint8_t level0, std::uint8_t level1, Image& out);

// Each grey pixel replaced by the mean of its 3 × 3 neighbourhood (edges repeat the border), in
// place. `scratch` is reused between calls.
void box_blur_3x3(Image& grey, std::vector<std::uint16_t>& scratch);

}  // namespace lumora::omr
