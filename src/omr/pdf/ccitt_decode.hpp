// CCITT fax images (PDF's CCITTFaxDecode filter) decoded with libtiff's fax codecs: the coded data
// is wrapped in a one-strip TIFF in memory and read back through libtiff.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/result.hpp"

namespace lumora::omr {

// The filter's parameters (its DecodeParms dictionary), with PDF's defaults.
struct CcittParams {
    std::int64_t k = 0;             // < 0 Group 4; 0 Group 3 one-dimensional; > 0 Group 3 two-dimensional
    bool end_of_line = false;       // rows begin with end-of-line codes
    bool encoded_byte_align = false;
    bool black_is_1 = false;
    std::int64_t columns = 1728;
    std::int64_t rows = 0;          // 0: not given
};

// The decoded rows as the PDF filter yields them: one bit per pixel from the high bit, each row
// padded to a whole byte, 0 black unless `black_is_1`. Fails on data libtiff cannot decode and on
// variants its codecs do not have; those messages begin "unsupported embedded image encoding: ".
Status decode_ccitt(const std::uint8_t* data, std::size_t size, const CcittParams& params, std::uint32_t width,
                    std::uint32_t height, std::vector<std::uint8_t>& out);

}  // namespace lumora::omr
