#include "omr/pdf/ccitt_decode.hpp"

#include <string>

#include "omr/pdf/tiff_memory.hpp"

namespace lumora::omr {
namespace {

// Whether Group 3 data starts with an end-of-line code (eleven or more 0 bits, then a 1): producers
// often write the codes without saying so in EndOfLine.
bool starts_with_eol(const std::uint8_t* data, std::size_t size) {
    int zeros = 0;
    for (std::size_t i = 0; i < size && i < 64; ++i) {
        for (int bit = 7; bit >= 0; --bit) {
            if ((data[i] >> bit) & 1) return zeros >= 11;
            ++zeros;
        }
    }
    return false;
}

struct Codec {
    std::uint16_t compression = 0;
    std::uint32_t group3_options = 0;
};

constexpr const char* kUnsupported = "unsupported embedded image encoding: CCITT ";

// The libtiff codec for the parameters, or why there is none. libtiff reads Group 3 rows only with
// their end-of-line codes, one-dimensional rows without them only byte-aligned (its "RLE" codec),
// and Group 4 rows only unaligned.
Result<Codec> codec_for(const CcittParams& p, const std::uint8_t* data, std::size_t size) {
    if (p.k < 0) {
        if (p.encoded_byte_align) return fail(ErrorKind::UnsupportedImage, std::string(kUnsupported) + "byte-aligned Group 4 rows");
        return Codec{COMPRESSION_CCITTFAX4, 0};
    }
    const bool eol = p.end_of_line || starts_with_eol(data, size);
    if (!eol) {
        if (p.k == 0 && p.encoded_byte_align) return Codec{COMPRESSION_CCITTRLE, 0};
        return fail(ErrorKind::UnsupportedImage, std::string(kUnsupported) + "Group 3 rows without end-of-line codes");
    }
    std::uint32_t options = p.k > 0 ? GROUP3OPT_2DENCODING : 0;
    if (p.encoded_byte_align) options |= GROUP3OPT_FILLBITS;
    return Codec{COMPRESSION_CCITTFAX3, options};
}

}  // namespace

Status decode_ccitt(const std::uint8_t* data, std::size_t size, const CcittParams& params, std::uint32_t width,
                    std::uint32_t height, std::vector<std::uint8_t>& out) {
    if (params.columns != std::int64_t(width)) {
        return fail("Columns " + std::to_string(params.columns) + " differ from the image width " + std::to_string(width));
    }
    if (params.rows > 0 && params.rows != std::int64_t(height)) {
        return fail("Rows " + std::to_string(params.rows) + " differ from the image height " + std::to_string(height));
    }
    if (width == 0 || height == 0) return fail("the image has no pixels");
    auto codec = codec_for(params, data, size);
    if (!codec) return codec.failure();

    // The wrapper: one strip holding every row, as coded in the PDF.
    std::string wrapped;
    {
        MemoryTiff writer({}, "w");
        TIFF* t = writer.file();
        if (!t) return fail("cannot start libtiff: " + writer.message());
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, height);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
        TIFFSetField(t, TIFFTAG_COMPRESSION, codec->compression);
        if (codec->compression == COMPRESSION_CCITTFAX3) TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, codec->group3_options);
        if (TIFFWriteRawStrip(t, 0, const_cast<std::uint8_t*>(data), tmsize_t(size)) < 0) {
            return fail("cannot wrap the data for libtiff: " + writer.message());
        }
        wrapped = writer.close();
    }

    MemoryTiff reader(std::move(wrapped), "r");
    TIFF* t = reader.file();
    if (!t) return fail(reader.message());
    const std::size_t stride = (std::size_t(width) + 7) / 8;
    out.resize(stride * height);
    const tmsize_t got = TIFFReadEncodedStrip(t, 0, out.data(), tmsize_t(out.size()));
    // libtiff warns about bad codes and short data and then carries on with a guess: a page read
    // from such a guess could misplace marks, so any message fails the page.
    if (got < 0 || !reader.message().empty()) {
        return fail(reader.message().empty() ? "the data cannot be decoded" : reader.message());
    }
    if (std::size_t(got) != out.size()) return fail("the data holds fewer rows than the image height");
    // libtiff's fax codecs give 1 for black; the PDF filter gives 0 unless BlackIs1.
    if (!params.black_is_1) {
        for (auto& byte : out) byte = std::uint8_t(~byte);
    }
    return ok_status();
}

}  // namespace lumora::omr
