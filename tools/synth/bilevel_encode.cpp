#include "bilevel_encode.hpp"

#include "omr/pdf/tiff_memory.hpp"

namespace lumora::synth {
namespace {

void put32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char((v >> shift) & 0xff));
}

// A JBIG2 segment header (7.2 of the JBIG2 standard): number, type, no referred-to segments,
// page 1, data length.
void segment(std::string& out, std::uint32_t number, std::uint8_t type, const std::string& data) {
    put32(out, number);
    out.push_back(char(type));  // page association in one byte
    out.push_back('\0');        // no referred-to segments
    out.push_back('\1');        // page 1
    put32(out, std::uint32_t(data.size()));
    out += data;
}

}  // namespace

std::vector<std::uint8_t> threshold_rows(const omr::Image& grey, std::uint8_t threshold) {
    const std::size_t stride = (std::size_t(grey.width) + 7) / 8;
    std::vector<std::uint8_t> rows(stride * grey.height, 0);
    for (std::uint32_t y = 0; y < grey.height; ++y) {
        const std::uint8_t* px = grey.row(y);
        std::uint8_t* out = rows.data() + stride * y;
        for (std::uint32_t x = 0; x < grey.width; ++x) {
            if (px[x] >= threshold) out[x / 8] |= std::uint8_t(0x80u >> (x % 8));
        }
    }
    return rows;
}

Result<std::string> encode_fax(const std::vector<std::uint8_t>& rows, std::uint32_t width, std::uint32_t height,
                               FaxCoding coding) {
    const std::size_t stride = (std::size_t(width) + 7) / 8;
    if (rows.size() < stride * height) return fail("too few rows");
    omr::MemoryTiff tiff({}, "w");
    TIFF* t = tiff.file();
    if (!t) return fail("cannot start libtiff: " + tiff.message());
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, height);
    TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    // libtiff's fax encoders code 1 bits as black, the way a MinIsWhite TIFF holds them.
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_COMPRESSION, coding == FaxCoding::Group4             ? COMPRESSION_CCITTFAX4
                                         : coding == FaxCoding::Group3OneDAligned ? COMPRESSION_CCITTRLE
                                                                                  : COMPRESSION_CCITTFAX3);
    if (coding == FaxCoding::Group3OneD || coding == FaxCoding::Group3TwoD) {
        TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, coding == FaxCoding::Group3TwoD ? GROUP3OPT_2DENCODING : 0);
        // Above 150 dpi libtiff codes up to three 2-D rows after each 1-D row (K 4).
        TIFFSetField(t, TIFFTAG_YRESOLUTION, 200.0);
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    }
    std::vector<std::uint8_t> row(stride);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::size_t i = 0; i < stride; ++i) row[i] = std::uint8_t(~rows[stride * y + i]);
        if (TIFFWriteScanline(t, row.data(), y, 0) < 0) return fail("libtiff: " + tiff.message());
    }
    if (!TIFFWriteDirectory(t)) return fail("libtiff: " + tiff.message());
    // Read the coded strip back out of the finished file.
    omr::MemoryTiff reader(tiff.close(), "r");
    TIFF* r = reader.file();
    if (!r) return fail("libtiff: " + reader.message());
    const tmsize_t size = TIFFRawStripSize(r, 0);
    if (size <= 0) return fail("libtiff wrote no data");
    std::string data(std::size_t(size), '\0');
    if (TIFFReadRawStrip(r, 0, data.data(), size) != size) return fail("libtiff: " + reader.message());
    return data;
}

Result<std::string> encode_jbig2(const std::vector<std::uint8_t>& rows, std::uint32_t width, std::uint32_t height) {
    auto mmr = encode_fax(rows, width, height, FaxCoding::Group4);
    if (!mmr) return mmr;
    std::string page;  // page information (7.4.8): size, no resolution, lossless, not striped
    put32(page, width);
    put32(page, height);
    put32(page, 0);
    put32(page, 0);
    page.push_back('\1');
    page.append(2, '\0');
    std::string region;  // region segment information (7.4.1), then generic region flags: MMR
    put32(region, width);
    put32(region, height);
    put32(region, 0);
    put32(region, 0);
    region.push_back('\0');
    region.push_back('\1');
    region += *mmr;
    std::string out;
    segment(out, 0, 48, page);
    segment(out, 1, 38, region);  // immediate generic region
    return out;
}

}  // namespace lumora::synth
