// Black-and-white (1-bit) page images: every way a scanner stores them decodes to the same grey
// grey page, the filter parameters that turn the bits round are honoured, and what cannot be
// decoded fails with a clear error. The fixtures are a tiny picture coded by the synthesizer's
// encoders (libtiff for fax data, MMR in JBIG2's segments) and written into a one-page PDF.
#include <gtest/gtest.h>

#include <zlib.h>

#include <string>
#include <vector>

#include "bilevel_encode.hpp"
#include "host/test_dir.hpp"
#include "omr/ascii_image.hpp"
#include "omr/image/image_convert.hpp"
#include "omr/image_pdf_fixture.hpp"
#include "omr/mask/mask_pdf.hpp"
#include "omr/pdf/pdf_pages.hpp"
#include "pdf_writer.hpp"

namespace lumora::omr {
namespace {

using testing::PdfImage;
using testing::TempDir;
using testing::hex_bytes;
using testing::write_pdf;
using testing::zlib_bytes;

// 19 pixels wide: rows end inside a byte, so row padding matters.
const Image kPicture = testing::ascii_image({
    "###.....#####......",
    "#.#....#.....#...##",
    "###...#.......#..##",
    "......#...#...#....",
    ".......#.....#.....",
    "##.......###.....##",
});

// Runs on the unblurred picture: the caller inverts first and blurs afterwards.
Image inverted(const Image& grey) {
    Image out = grey;
    for (auto& p : out.pixels) p = std::uint8_t(255 - p);
    return out;
}

// Copying by iterator range keeps zero bytes, which packed black pixels produce.
std::string bytes(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }

// RunLength data of literal runs only.
std::string run_length(const std::string& raw) {
    std::string out;
    // Steps by 128 because a literal run can hold no more than that. The 18 packed bytes of the
    // picture fit in one run.
    for (std::size_t i = 0; i < raw.size(); i += 128) {
        const std::size_t n = std::min<std::size_t>(128, raw.size() - i);
        // A length byte L below 128 announces L + 1 literal bytes, so 18 bytes are preceded by 17
        // and a full run of 128 by 127.
        out += char(n - 1);
        out += raw.substr(i, n);
    }
    // 128 is the end-of-data mark, not a length. Empty input gives just this byte.
    return out + char(128);
}

// Each 1-bit row behind a PNG "None" predictor byte.
std::string png_rows(const std::string& raw, std::size_t stride) {
    std::string out;
    // At 19 pixels a row packs into 3 bytes, so the 18 bytes become six groups of 4, 24 in all.
    // The stride must not be zero, or the loop would never advance, and it must match the Columns
    // entry in the predictor parameters.
    for (std::size_t i = 0; i < raw.size(); i += stride) out += '\0' + raw.substr(i, stride);
    return out;
}

// The size is fixed to that of kPicture, so a case that needs another width has to write its own
// dictionary.
std::string dict(const std::string& extra) {
    return "<< /Type /XObject /Subtype /Image /Width 19 /Height 6 " + extra + " >>";
}

// A JBIG2 segment (7.2 of the JBIG2 standard): number, type, the segments it refers to, page 1.
std::string jbig2_segment(std::uint8_t number, std::uint8_t type, std::string refers_to, const std::string& data) {
    // The segment number is four bytes with the upper three zero, so it stays below 256 and each
    // reference to it takes one byte. The count of references sits in the top three bits of its
    // byte: one reference gives 1 << 5 = 0x20. This short form holds for at most four references.
    std::string out{'\0', '\0', '\0', char(number), char(type), char(refers_to.size() << 5)};
    out += refers_to + '\x01';
    // The data length follows as four bytes, highest first. A decoder walks from segment to
    // segment by this length, so it has to be taken from the data itself.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char((data.size() >> shift) & 0xff));
    return out + data;
}

// Highest byte first, as JBIG2 stores its integers. The braces list the characters one by one, so
// zero bytes stay in the string: 19 becomes 00 00 00 13.
std::string be32(std::uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

// Region information (7.4.1): width, height, at 0,0, combined by OR.
std::string region_info(std::uint32_t w, std::uint32_t h) { return be32(w) + be32(h) + be32(0) + be32(0) + '\0'; }

// A 19 x 6 page with a one-symbol dictionary and a text region placing `instances` of it; the
// coded data after the headers is filler.
std::string jbig2_text_page(std::uint32_t region_width, std::uint32_t instances, std::uint32_t symbols = 1) {
    // Forty arbitrary bytes stand where the coded symbols would be; the cases that use them expect
    // a refusal based on the header counts.
    const std::string filler(40, '\x5a');
    // Page information also starts with width and height, followed by two resolutions, for which
    // the zero position fields serve. Cutting at 16 drops the region's combination byte, and the
    // three zeros supply the page flags and the two striping bytes, 19 bytes in all.
    const std::string page = region_info(19, 6).substr(0, 16) + std::string(3, '\0');
    // The two zero flag bytes select arithmetic coding with template 0, which is why eight bytes
    // of adaptive pixel positions come next. The exported and the new symbol counts follow, both
    // set to the same number.
    const std::string dictionary = std::string(2, '\0') + "\x03\xff\xfd\xff\x02\xfe\xfe\xfe" + be32(symbols) +
                                   be32(symbols) + filler;
    // The instance count comes straight after the region information and the two flag bytes, so a
    // huge claim costs no extra data here.
    const std::string text = region_info(region_width, 6) + std::string(2, '\0') + be32(instances) + filler;
    // Numbers 0, 1 and 2 are the ones the expected messages quote: segment 1 is the dictionary,
    // segment 2 the text region. The text region refers to segment 1, whose number is passed as
    // the byte 01.
    return jbig2_segment(0, 48, "", page) + jbig2_segment(1, 0, "", dictionary) + jbig2_segment(2, 6, "\x01", text);
}

// The same picture stored every way; each must read as the picture, or as its negative where the
// parameters say the bits mean the other colour.
TEST(BilevelPages, EveryStorageDecodesToTheSameGreyPage) {
    // Every encoding below starts from these rows, so a difference between two cases can't come
    // from the source picture.
    const std::vector<std::uint8_t> rows = synth::threshold_rows(kPicture);  // 0 black
    const std::string packed = bytes(rows);
    // Captures the rows by reference and fixes the size, leaving the coding as the only thing that
    // varies.
    const auto fax = [&](synth::FaxCoding coding) { return synth::encode_fax(rows, 19, 6, coding).value(); };
    const std::string g4 = fax(synth::FaxCoding::Group4), g3 = fax(synth::FaxCoding::Group3OneD),
                      g3_2d = fax(synth::FaxCoding::Group3TwoD), g3_aligned = fax(synth::FaxCoding::Group3OneDAligned);
    const std::string jbig2 = synth::encode_jbig2(rows, 19, 6).value();
    const std::string gray = "/ColorSpace /DeviceGray /BitsPerComponent 1 ";
    const std::string fax_size = "/Columns 19 /Rows 6";
    // A global segment the page does not need: an ignorable comment extension.
    const std::string comment = std::string("\0\0\0\0\x3e\0\0\0\0\0\x11\x20\0\0\0title\0lumora\0", 28);

    const struct {
        const char* name;
        std::string extra;  // dictionary entries
        std::string data;
        // True when the parameters turn the colours round an odd number of times. BlackIs1 alone
        // gives the negative; BlackIs1 together with Decode [1 0] cancels out and gives the
        // picture again.
        bool negative;
        // Changes the document where dictionary text is not enough: a PDF stream must be an
        // indirect object, so JBIG2 globals cannot be written inline in the extra entries.
        std::function<void(QPDF&, QPDFObjectHandle&)> edit = nullptr;
    } cases[] = {
        {"raw", gray, packed, false},
        {"raw with trailing bytes", gray, packed + "xyz", false},
        {"flate", gray + "/Filter /FlateDecode", zlib_bytes(packed), false},
        {"flate with a PNG predictor",
         gray + "/Filter /FlateDecode /DecodeParms << /Predictor 15 /Columns 19 /BitsPerComponent 1 >>",
         zlib_bytes(png_rows(packed, 3)), false},
        {"hex then flate, in order", gray + "/Filter [/ASCIIHexDecode /FlateDecode]", hex_bytes(zlib_bytes(packed)), false},
        {"run length", gray + "/Filter /RunLengthDecode", run_length(packed), false},
        {"Decode [1 0] turns the samples round", gray + "/Decode [1 0]", packed, true},
        {"a stencil mask paints where the sample is 0", "/ImageMask true", packed, false},
        {"a stencil mask with Decode [1 0]", "/ImageMask true /Decode [1 0]", packed, true},
        {"a two-colour palette", "/ColorSpace [/Indexed /DeviceRGB 1 <ffffff000000>] /BitsPerComponent 1", packed, true},
        {"group 4", gray + "/Filter /CCITTFaxDecode /DecodeParms << /K -1 " + fax_size + " >>", g4, false},
        {"group 4 without Rows", gray + "/Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 19 >>", g4, false},
        {"group 4 with BlackIs1: the bits mean the other colour",
         gray + "/Filter /CCITTFaxDecode /DecodeParms << /K -1 /BlackIs1 true " + fax_size + " >>", g4, true},
        {"group 4 with BlackIs1 and Decode [1 0]",
         gray + "/Decode [1 0] /Filter /CCITTFaxDecode /DecodeParms << /K -1 /BlackIs1 true " + fax_size + " >>", g4, false},
        {"group 4 after flate",
         gray + "/Filter [/FlateDecode /CCITTFaxDecode] /DecodeParms [null << /K -1 " + fax_size + " >>]", zlib_bytes(g4),
         false},
        {"group 3 one-dimensional",
         gray + "/Filter /CCITTFaxDecode /DecodeParms << /K 0 /EndOfLine true " + fax_size + " >>", g3, false},
        {"group 3 whose end-of-line codes EndOfLine does not mention",
         gray + "/Filter /CCITTFaxDecode /DecodeParms << /K 0 " + fax_size + " >>", g3, false},
        {"group 3 with BlackIs1",
         gray + "/Filter /CCITTFaxDecode /DecodeParms << /K 0 /EndOfLine true /BlackIs1 true " + fax_size + " >>", g3, true},
        {"group 3 one-dimensional, byte-aligned rows without end-of-line codes",
         gray + "/Filter /CCITTFaxDecode /DecodeParms << /K 0 /EncodedByteAlign true " + fax_size + " >>", g3_aligned, false},
        {"group 3 two-dimensional",
         gray + "/Filter /CCITTFaxDecode /DecodeParms << /K 4 /EndOfLine true " + fax_size + " >>", g3_2d, false},
        {"a fax stencil mask", "/ImageMask true /Filter /CCITTFaxDecode /DecodeParms << /K -1 " + fax_size + " >>", g4,
         false},
        {"jbig2", gray + "/Filter /JBIG2Decode", jbig2, false},
        {"jbig2 ended by an end-of-page segment", gray + "/Filter /JBIG2Decode",
         jbig2 + std::string("\0\0\0\x02\x31\0\x01\0\0\0\0", 11), false},
        {"jbig2 with global segments", gray + "/Filter /JBIG2Decode", jbig2, false,
         [&](QPDF& pdf, QPDFObjectHandle& page) {
             // The stream holds an 11-byte segment header and 17 bytes of data, 28 in all. Its
             // page number is 0, which marks the segment as belonging to no single page.
             auto globals = QPDFObjectHandle::newStream(&pdf, comment);
             auto parms = QPDFObjectHandle::newDictionary();
             parms.replaceKey("/JBIG2Globals", globals);
             // The handles refer to the objects in the document, so setting the key at the end of
             // this chain changes the image dictionary itself. The path relies on the image being
             // named Im0.
             page.getKey("/Resources").getKey("/XObject").getKey("/Im0").getDict().replaceKey("/DecodeParms", parms);
         }},
    };
    TempDir dir;
    for (const auto& c : cases) {
        const std::string path = dir / "bilevel.pdf";
        write_pdf(path, PdfImage{dict(c.extra), c.data}, 1, c.edit);
        auto image = extract_page_image(path);
        // A fatal check, since the lines below read through the result. It ends the whole test, so
        // the cases after a failing one do not run.
        ASSERT_TRUE(image.ok()) << c.name << ": " << image.error();
        EXPECT_EQ(image->channels, 1u) << c.name;
        // The readers get the picture softened by a 3 × 3 mean.
        Image expected = c.negative ? inverted(kPicture) : kPicture;
        std::vector<std::uint16_t> scratch;
        // The blur works in place, after any inversion. The comparison below is exact, so swapping
        // the two steps could show up as a rounding difference.
        box_blur_3x3(expected, scratch);
        EXPECT_EQ(image->width, expected.width) << c.name;
        // Compares every pixel without tolerance. With one channel and an equal width, an equal
        // pixel count also settles the height.
        EXPECT_EQ(image->pixels, expected.pixels) << c.name;
    }
}

// What cannot be decoded fails with the extractor's texts; the codec's own description follows.
TEST(BilevelPages, UndecodableImagesFailWithAClearError) {
    const std::vector<std::uint8_t> rows = synth::threshold_rows(kPicture);
    const std::string g4 = synth::encode_fax(rows, 19, 6, synth::FaxCoding::Group4).value();
    const std::string jbig2 = synth::encode_jbig2(rows, 19, 6).value();
    const std::string gray = "/ColorSpace /DeviceGray /BitsPerComponent 1 ";
    // The data sizes are chosen so that the intended check is the one that fails. Two bits per
    // pixel need 5 bytes a row, and 30 bytes are given, so only the depth is wrong. One bit needs
    // 3 x 6 = 18 bytes, so 17 is one short. The text region of 19 x 6 has the 114 pixels its
    // message quotes.
    const struct {
        const char* name;
        std::string extra;
        std::string data;
        std::string error;  // the start of the message
    } cases[] = {
        {"an unsupported filter", gray + "/Filter /JPXDecode", "x", "unsupported embedded image filter(s): JPXDecode"},
        {"a fax codec before another filter", gray + "/Filter [/CCITTFaxDecode /FlateDecode]", "x",
         "unsupported embedded image filter(s): CCITTFaxDecode, FlateDecode"},
        {"flate beside an unsupported filter", gray + "/Filter [/FlateDecode /JBIG2Decode /DCTDecode]", "x",
         "failed to decode embedded JPEG: "},
        {"two bits per component", "/ColorSpace /DeviceGray /BitsPerComponent 2", std::string(30, 'x'),
         "unsupported bits-per-component: 2"},
        {"too few samples", gray, std::string(17, '\xff'),
         "embedded image sample buffer (17 bytes) is too short for 19x6 pixels of 1 bit"},
        {"a 1-bit colour image", "/ColorSpace /DeviceRGB /BitsPerComponent 1", std::string(18, 'x'),
         "unsupported 1-bit image with colour space Some(\"DeviceRGB\")"},
        {"fax columns that are not the width", gray + "/Filter /CCITTFaxDecode /DecodeParms << /K -1 >>", g4,
         "failed to decode embedded image stream: CCITT: Columns 1728 differ from the image width 19"},
        {"fax data cut short", gray + "/Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 19 >>", g4.substr(0, 3),
         "failed to decode embedded image stream: CCITT: "},
        {"group 3 rows without end-of-line codes",
         gray + "/Filter /CCITTFaxDecode /DecodeParms << /K 4 /Columns 19 >>", std::string("\x35\x00\x23", 3),
         "unsupported embedded image encoding: CCITT Group 3 rows without end-of-line codes"},
        {"byte-aligned group 4",
         gray + "/Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 19 /EncodedByteAlign true >>", g4,
         "unsupported embedded image encoding: CCITT byte-aligned Group 4 rows"},
        {"jbig2 of another size", "/ColorSpace /DeviceGray /BitsPerComponent 1 /Width 20 /Height 6 /Filter /JBIG2Decode",
         jbig2, "failed to decode embedded image stream: JBIG2: the page is 19x6 pixels, the image 20x6"},
        {"jbig2 data that is not jbig2", gray + "/Filter /JBIG2Decode", "not jbig2 at all",
         "failed to decode embedded image stream: JBIG2: "},
        {"jbig2 globals that are not a stream", gray + "/Filter /JBIG2Decode /DecodeParms << /JBIG2Globals 5 >>", jbig2,
         "failed to decode embedded image stream: JBIG2: JBIG2Globals is not a stream"},
        // Counts that would keep the decoder busy for minutes are refused before it starts.
        {"jbig2 text region claiming billions of instances", gray + "/Filter /JBIG2Decode",
         jbig2_text_page(19, 0xfffffff0),
         "failed to decode embedded image stream: JBIG2: the data is refused: segment 2 is a text region of 114 "
         "pixels claiming 4294967280 symbol instances"},
        {"jbig2 region larger than the page", gray + "/Filter /JBIG2Decode", jbig2_text_page(5000, 1),
         "failed to decode embedded image stream: JBIG2: the data is refused: segment 2 is a region of 5000x6 "
         "pixels on a page of 19x6"},
        {"jbig2 dictionary claiming millions of symbols", gray + "/Filter /JBIG2Decode", jbig2_text_page(19, 1, 1u << 24),
         "failed to decode embedded image stream: JBIG2: the data is refused: segment 1 is a symbol dictionary "
         "claiming 16777216 new and 16777216 exported symbols"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        const std::string path = dir / "bad.pdf";
        // A repeated key keeps its last value: "jbig2 of another size" overrides the width.
        std::string d = dict(c.extra);
        // This case brings its own width and height, so its dictionary is built without dict() and
        // holds each of them once. The JBIG2 data still describes 19 x 6, which is the mismatch
        // being tested.
        if (c.extra.find("/Width 20") != std::string::npos) d = "<< /Type /XObject /Subtype /Image " + c.extra + " >>";
        write_pdf(path, PdfImage{d, c.data});
        auto image = extract_page_image(path);
        ASSERT_FALSE(image.ok()) << c.name;
        // Only the start is compared, so entries ending in a colon leave the codec's wording open.
        // A message shorter than the expected start fails too, because substr then returns all of
        // it.
        EXPECT_EQ(image.error().substr(0, c.error.size()), c.error) << c.name << ": " << image.error();
    }
}

// A black-and-white B copy is masked like any other: its picture is decoded, cleared under the
// band, stored again with Flate, and the rest of the picture is unchanged.
TEST(BilevelPages, AFaxPageIsClearedUnderTheMaskBand) {
    Image page(64, 80, 1, 0);  // all black: every row under the band must turn white
    for (std::uint32_t y = 0; y < 80; ++y) {
        // Draws a checkerboard of 4 x 4 squares: (0, 0) is black, (4, 0) white, (4, 4) black
        // again. Both colours occur under the band and below it, so clearing too little or too
        // much is noticed. Using only 0 and 255 means that one bit per pixel loses nothing.
        for (std::uint32_t x = 0; x < 64; ++x) page.at(x, y) = (x / 4 + y / 4) % 2 ? 255 : 0;
    }
    TempDir dir;
    // The BlackIs1 variant stores the opposite bit meaning, so a mask that wrote a fixed bit value
    // without regard to polarity would paint black there.
    for (auto encoding : {synth::Encoding::CcittG4, synth::Encoding::CcittG4BlackIs1, synth::Encoding::Jbig2}) {
        SCOPED_TRACE(synth::encoding_name(encoding));
        auto encoded = synth::encode_page(page, encoding, 90);
        ASSERT_TRUE(encoded.ok()) << encoded.error();
        const std::string source = dir / "fax.pdf", masked = dir / "fax_masked.pdf";
        // Removes the result of the previous encoding, so a pass cannot end up checking an older
        // file. On the first pass there is nothing to remove, which is not an error.
        std::filesystem::remove(masked);
        ASSERT_TRUE(synth::write_image_pdf(source, {*encoded, *encoded}, 200).ok());
        // A quarter of the 80 rows is 20, and the pixel checks below expect the edge of the band
        // there.
        auto done = write_masked_pdf(source, masked, MaskRequest{1, std::nullopt, BCopyMaskConfig{0.25, MaskPosition::Top, 1}});
        ASSERT_TRUE(done.ok()) << done.error();
        QPDF pdf;
        pdf.processFile(masked.c_str());
        // Page indexes count from 0, so this is the second page; at() throws if the page is
        // missing.
        auto page2 = QPDFPageDocumentHelper(pdf).getAllPages().at(1).getObjectHandle();
        auto image = page2.getKey("/Resources").getKey("/XObject").getKey("/Im0");
        EXPECT_EQ(image.getDict().getKey("/Filter").getName(), "/FlateDecode");
        // The fax or JBIG2 parameters must not outlive their filter, since they would then be
        // applied to Flate data. getKey gives a null object for an absent key.
        EXPECT_TRUE(image.getDict().getKey("/DecodeParms").isNull());
        // Undoes the Flate filter, leaving the packed 1-bit rows. Decode is not applied at this
        // level, so the loop has to account for it.
        auto samples = image.getStreamData(qpdf_dl_generalized);
        // 64 pixels fill exactly 8 bytes, so rows have no padding and the total is 640. The check
        // is fatal because the loops index the buffer up to byte 639.
        ASSERT_EQ(samples->getSize(), 8u * 80u);
        // Looks only at whether an array is present and takes any array as the inverting [1 0].
        const bool decode_inverted = image.getDict().getKey("/Decode").isArray();
        for (std::uint32_t y = 0; y < 80; ++y) {
            for (std::uint32_t x = 0; x < 64; ++x) {
                // The leftmost pixel is the highest bit. For x = 10 this takes byte 1 of the row
                // and shifts it right by 5.
                const bool bit = (samples->getBuffer()[y * 8 + x / 8] >> (7 - x % 8)) & 1;
                // Without Decode a set bit is white; with it a clear bit is. The inequality covers
                // both cases.
                const std::uint8_t grey = bit != decode_inverted ? 255 : 0;
                // Rows 19 to 21 are left unchecked, which allows for rounding at the band's edge
                // near row 20.
                if (y < 19) {
                    ASSERT_EQ(grey, 255) << "under the band at " << x << ", " << y;
                } else if (y > 21) {
                    // Below the band the pixels must match exactly, as both the source coding and
                    // Flate are lossless.
                    ASSERT_EQ(grey, page.at(x, y)) << "below the band at " << x << ", " << y;
                }
            }
        }
    }
}

}  // namespace
}  // namespace lumora::omr
