// A look at a JBIG2 stream's segment headers before jbig2dec decodes it: the counts that set how
// long decoding takes (symbol instances of a text region, symbols of a dictionary, cells of a
// halftone grid, the size of every region) are read from the headers and held to what a page of
// the image's size can hold. jbig2dec trusts them: a text region claiming four billion instances
// keeps a worker busy for minutes on a few hundred bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/result.hpp"

namespace lumora::omr {

// Checks the segments of an embedded stream (PDF's JBIG2Decode data or its JBIG2Globals) for a
// page of `width` × `height` pixels. Fails with a short description of the first segment that
// claims more than the page can hold; headers cut short are left to the decoder to report.
Status check_jbig2_segments(const std::uint8_t* data, std::size_t size, std::uint32_t width, std::uint32_t height);

}  // namespace lumora::omr
