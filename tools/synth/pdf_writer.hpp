// Wrapping a scanned page in a one-page PDF the way scanners do: the page is one image XObject,
// stored in one of the encodings the station reads.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "omr/image/image.hpp"

namespace lumora::synth {

enum class Encoding {
    JpegGrey, JpegRgb, JpegCmyk, FlateGrey, FlateRgb, FlateCmyk, Raw,
    // Black-and-white scans: the grey page thresholded to one bit per pixel.
    Flate1Bit, Raw1Bit, CcittG3, CcittG3TwoD, CcittG4, CcittG3BlackIs1, CcittG4BlackIs1, Jbig2,
};

std::optional<Encoding> parse_encoding(const std::string& text);
const char* encoding_name(Encoding e);
const std::vector<Encoding>& all_encodings();  // the 8-bit encodings, in the order corpora cycle through them
const std::vector<Encoding>& bilevel_encodings();
bool is_colour(Encoding e);
bool is_bilevel(Encoding e);

// The image stream's bytes, /Filter name (empty for none) and /ColorSpace name; 1-bit images add
// their /DecodeParms and /Decode (PDF syntax, empty for none).
struct EncodedImage {
    std::string data;
    std::string filter;
    std::string colour_space;
    std::uint32_t width = 0, height = 0;
    int bits_per_component = 8;
    std::string decode_parms;
    std::string decode;
};

// `page` is grey or RGB; the encoding decides what is stored (grey from RGB by BT.709, RGB from grey
// by replication, CMYK from RGB with K = 255 − max(R, G, B); 1-bit from grey by a fixed threshold).
Result<EncodedImage> encode_page(const omr::Image& page, Encoding encoding, int jpeg_quality);

// Writes a PDF whose pages each show one image, scaled to `dpi`; deterministic (fixed ID).
Status write_image_pdf(const std::string& path, const std::vector<EncodedImage>& pages, double dpi);

}  // namespace lumora::synth
