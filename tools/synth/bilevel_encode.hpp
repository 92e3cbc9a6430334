// Black-and-white page encodings, as a document scanner in its 1-bit mode writes them: the grey
// scan is thresholded, then stored as packed rows, as CCITT fax data (libtiff's encoders) or as
// JBIG2 (one generic region coded with MMR, i.e. Group 4 data from libtiff, in JBIG2's segments).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "omr/image/image.hpp"

namespace lumora::synth {

// Grey levels below this become black: the fixed threshold of a scanner's black-and-white mode.
inline constexpr std::uint8_t kBilevelThreshold = 128;

// 1-bit rows of a grey page, from the high bit, each row padded to a whole byte: 0 black, 1 white
// (the sample values of a DeviceGray image).
std::vector<std::uint8_t> threshold_rows(const omr::Image& grey, std::uint8_t threshold = kBilevelThreshold);

// Group3OneDAligned: one-dimensional rows without end-of-line codes, each starting on a byte
// (PDF's K 0 with EncodedByteAlign true, libtiff's "RLE" codec).
enum class FaxCoding { Group3OneD, Group3TwoD, Group3OneDAligned, Group4 };

// CCITT data of the rows (as threshold_rows gives them), rows starting with end-of-line codes for
// Group 3 (except the aligned form), Group 4 ended by its end-of-block code. The data decodes to
// black as 0 (BlackIs1 false).
Result<std::string> encode_fax(const std::vector<std::uint8_t>& rows, std::uint32_t width, std::uint32_t height,
                               FaxCoding coding);

// An embedded JBIG2 stream (no file header, no end-of-page segment, as PDF stores them) holding
// the rows as one page with one MMR-coded generic region.
Result<std::string> encode_jbig2(const std::vector<std::uint8_t>& rows, std::uint32_t width, std::uint32_t height);

}  // namespace lumora::synth
