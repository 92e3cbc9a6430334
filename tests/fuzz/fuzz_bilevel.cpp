// The 1-bit codecs on their own: CCITT fax data through libtiff and JBIG2 data through jbig2dec,
// with the image size and the filter parameters taken from the first bytes. Reaches the codecs'
// corners faster than whole PDFs do.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "omr/pdf/ccitt_decode.hpp"
#include "omr/pdf/jbig2_decode.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumora::omr;
    if (size < 4) return 0;
    const std::uint8_t flags = data[0];
    // Up to 1024 × 1024 pixels: big enough for every code, small enough to stay fast.
    const std::uint32_t width = 1 + ((std::uint32_t(data[1]) << 2) | (data[3] & 3));
    const std::uint32_t height = 1 + ((std::uint32_t(data[2]) << 2) | ((data[3] >> 2) & 3));
    data += 4;
    size -= 4;
    std::vector<std::uint8_t> out;
    if (flags & 0x80) {
        // JBIG2: the bytes before the first "GLOBALS" marker (when flag 0x40) are the global segments.
        std::string globals;
        if ((flags & 0x40) && size > 0) {
            const std::size_t split = std::min<std::size_t>(data[0], size - 1);
            globals.assign(reinterpret_cast<const char*>(data + 1), split);
            data += 1 + split;
            size -= 1 + split;
        }
        (void)decode_jbig2(data, size, globals, width, height, out);
        return 0;
    }
    CcittParams params;
    params.k = (flags & 3) == 0 ? -1 : (flags & 3) == 1 ? 0 : 4;
    params.end_of_line = flags & 4;
    params.encoded_byte_align = flags & 8;
    params.black_is_1 = flags & 16;
    params.columns = width;
    params.rows = (flags & 32) ? height : 0;
    (void)decode_ccitt(data, size, params, width, height, out);
    return 0;
}
