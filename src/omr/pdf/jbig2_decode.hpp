// JBIG2 images (PDF's JBIG2Decode filter, embedded streams with optional global segments) decoded
// with jbig2dec.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace lumora::omr {

// The page's rows as the PDF filter yields them: one bit per pixel from the high bit, rows padded
// to whole bytes, 0 black. `globals` holds the JBIG2Globals stream's decoded bytes (empty: none).
// The decoded page must have the image's width and height.
Status decode_jbig2(const std::uint8_t* data, std::size_t size, const std::string& globals, std::uint32_t width,
                    std::uint32_t height, std::vector<std::uint8_t>& out);

}  // namespace lumora::omr
