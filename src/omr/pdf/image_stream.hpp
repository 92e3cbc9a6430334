// The samples of a PDF image stream whose filters are not JPEG: the general-purpose filters qpdf
// undoes (Flate with or without predictors, LZW, ASCII85, ASCIIHex, RunLength), applied in the
// order of the /Filter list, optionally ended by a 1-bit image codec (CCITTFaxDecode through
// libtiff, JBIG2Decode through jbig2dec) with its own /DecodeParms.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>

#include "base/result.hpp"

namespace lumora::omr {

// Filter names as written in the PDF (with the slash), abbreviations included.
bool is_general_filter(const std::string& name);
bool is_bilevel_filter(const std::string& name);  // CCITTFaxDecode, JBIG2Decode

// Whether a list of filters can be decoded here: general filters, optionally followed by one 1-bit
// codec as the last.
bool decodable_filters(const std::vector<std::string>& names);

// The stream's samples after every filter, into `out`. General filters are limited to `limit`
// bytes of output (a decompression bomb stops there). Errors are the codec's description, except a
// codec variant that is not supported: "unsupported embedded image encoding: …".
// `width` and `height` are the image's, needed by the 1-bit codecs.
Status decode_image_stream(QPDFObjectHandle stream, const std::vector<std::string>& names, std::uint32_t width,
                           std::uint32_t height, std::size_t limit, std::vector<std::uint8_t>& out);

}  // namespace lumora::omr
