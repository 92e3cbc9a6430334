/*
 * Writes small PDFs to a temporary directory and checks what extract_page_image and
 * count_pdf_pages make of them: pixels, channel and page counts, or the error text. The tests look
 * at ok() before they touch a value or an error. Tables of cases cover stream encodings and
 * malformed pages, and single tests cover oversized, damaged, encrypted and very long files. Two
 * tests call the colour conversions directly, without a PDF. The last one takes its files from the
 * synthesizer's own encoder and writer, which ties the two sides together.
 */
#include "omr/pdf/pdf_pages.hpp"

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <filesystem>

#include "host/test_dir.hpp"
#include "omr/image/image_convert.hpp"
#include "omr/image_pdf_fixture.hpp"
#include "pdf_writer.hpp"

namespace lumora::omr {
namespace {

using testing::PdfImage;
using testing::TempDir;
using testing::hex_bytes;
using testing::write_pdf;
using testing::zlib_bytes;

// The default size of 100 × 100 gives 10000 pixels, so the length of a test stream divided by
// 10000 is its number of channels.
std::string image_dict(const std::string& extra, int w = 100, int h = 100) {
    return "<< /Type /XObject /Subtype /Image /Width " + std::to_string(w) + " /Height " + std::to_string(h) + " " + extra +
           " >>";
}

// Each row: an image stream as stored in the PDF, and the error text (empty: extraction succeeds
// with the stated channel count).
TEST(PageExtraction, ImageStreamsDecodeOrFailWithTheirMessage) {
    // Four bytes for each of 10000 pixels, all zero: no ink, which is white in CMYK.
    const std::string cmyk_white(40000, '\0');
    // Channels follow from the data length, not from the colour space: 10000 bytes are grey, 30000
    // RGB, 40000 CMYK turned into RGB, and 20000 are refused. At one bit per pixel a row of 100
    // pixels is padded to 13 bytes, which makes 1300. The enormous images carry hardly any data,
    // yet the message is about the pixel limit, so the size is checked before the samples. Their
    // pixel counts, 10^10 and 4 × 10^10, do not fit in 32 bits.
    const struct {
        const char* name;
        PdfImage image;
        std::string error;
        std::uint32_t channels;
    } cases[] = {
        {"raw grey", {image_dict("/ColorSpace /DeviceGray /BitsPerComponent 8"), std::string(10000, 'x')}, "", 1},
        {"raw rgb", {image_dict("/ColorSpace /DeviceRGB"), std::string(30000, 'x')}, "", 3},
        {"40000 bytes are CMYK whatever the colour space", {image_dict("/ColorSpace /DeviceGray"), cmyk_white}, "", 3},
        {"20000 bytes are two channels",
         {image_dict("/ColorSpace /DeviceRGB"), std::string(20000, 'x')},
         "unsupported embedded image with 2 channels (colour space Some(\"DeviceRGB\"))", 0},
        {"colour space array names its first entry",
         {image_dict("/ColorSpace [/ICCBased /Lab]"), std::string(20000, 'x')},
         "unsupported embedded image with 2 channels (colour space Some(\"ICCBased\"))", 0},
        {"one bit per component (13 bytes a row)",
         {image_dict("/ColorSpace /DeviceGray /BitsPerComponent 1"), std::string(1300, 'x')}, "", 1},
        {"four bits per component",
         {image_dict("/ColorSpace /DeviceGray /BitsPerComponent 4"), std::string(5000, 'x')},
         "unsupported bits-per-component: 4", 0},
        {"samples that do not divide",
         {image_dict(""), std::string(10001, 'x')},
         "embedded image sample buffer (10001 bytes) does not divide into 100x100 pixels (colour space None); "
         "predictors or packed samples are not supported", 0},
        {"zero pixels",
         {image_dict("/ColorSpace /DeviceGray", 0, 100), std::string(10, 'x')},
         "embedded image sample buffer (10 bytes) does not divide into 0x100 pixels (colour space Some(\"DeviceGray\")); "
         "predictors or packed samples are not supported", 0},
        {"flate grey", {image_dict("/Filter /FlateDecode"), zlib_bytes(std::string(10000, 'y'))}, "", 1},
        {"a list of filters is applied in order",
         {image_dict("/Filter [/ASCIIHexDecode /FlateDecode]"), hex_bytes(zlib_bytes(std::string(30000, 'y')))}, "", 3},
        {"a filter after flate is applied too",
         {image_dict("/Filter [/FlateDecode /ASCIIHexDecode]"), zlib_bytes(std::string(30000, 'y'))},
         "failed to decode embedded image stream: ", 0},
        {"broken flate",
         {image_dict("/Filter /FlateDecode"), "not zlib at all"},
         "failed to inflate embedded image stream: incorrect header check", 0},
        {"unsupported filters",
         {image_dict("/Filter [/CCITTFaxDecode /RunLengthDecode]"), "xx"},
         "unsupported embedded image filter(s): CCITTFaxDecode, RunLengthDecode", 0},
        {"broken jpeg",
         {image_dict("/Filter /DCTDecode"), std::string("\xff\xd8\xff\xe0garbage", 11)},
         "failed to decode embedded JPEG: ", 0},
        {"jpeg stream holding no known format",
         {image_dict("/Filter /DCTDecode"), "hello"},
         "failed to decode embedded JPEG: the image format could not be determined", 0},
        {"width not an integer",
         {"<< /Subtype /Image /Width 2.5 /Height 2 >>", "xxxxx"},
         "failed reading images on first page: image /Im0 has no integer /Width", 0},
        {"enormous raw image",
         {image_dict("/ColorSpace /DeviceGray", 200000, 200000), "x"},
         "embedded image of 200000x200000 pixels exceeds the limit of 120000000 pixels", 0},
        {"enormous flate image",
         {image_dict("/Filter /FlateDecode", 100000, 100000), zlib_bytes("x")},
         "embedded image of 100000x100000 pixels exceeds the limit of 120000000 pixels", 0},
    };
    TempDir dir;
    for (const auto& c : cases) {
        // Each case overwrites the same file, so nothing of an earlier one is left when the next
        // is read.
        const std::string path = dir / "case.pdf";
        write_pdf(path, c.image);
        auto image = extract_page_image(path);
        if (c.error.empty()) {
            ASSERT_TRUE(image.ok()) << c.name << ": " << image.error();
            EXPECT_EQ(image->channels, c.channels) << c.name;
            // Every case that succeeds has to keep the default 100 × 100 size, since the expected
            // byte count is built on it.
            EXPECT_EQ(image->width, 100u);
            EXPECT_EQ(image->pixels.size(), 10000u * c.channels) << c.name;
        } else {
            ASSERT_FALSE(image.ok()) << c.name;
            // Just the beginning is compared, because some messages end with a decoder library's
            // own wording. Those rows stop after the colon.
            EXPECT_EQ(image.error().substr(0, c.error.size()), c.error) << c.name << ": " << image.error();
        }
    }
}

TEST(PageExtraction, AJpegClaimingEnormousDimensionsIsRefusedBeforeDecoding) {
    // A real 16 × 16 JPEG whose frame header is patched to claim 60000 × 60000 pixels.
    Image small(16, 16, 1, 128);
    // The encoder supplies a valid JPEG, so the patched size is the one thing wrong with it.
    auto encoded = synth::encode_page(small, synth::Encoding::JpegGrey, 90);
    ASSERT_TRUE(encoded.ok());
    std::string jpeg = encoded->data;
    // FF C0 is the marker of a baseline frame header, the segment that holds the picture's
    // dimensions.
    const auto sof = jpeg.find("\xff\xc0");
    ASSERT_NE(sof, std::string::npos);
    const char huge[4] = {'\xea', '\x60', '\xea', '\x60'};  // height, width = 60000
    // After the marker come two length bytes and one precision byte, so height starts at offset 5
    // and width at offset 7, each as two big-endian bytes: EA 60 is 60000. The array has no
    // terminating zero, so its length is passed explicitly.
    jpeg.replace(sof + 5, 4, huge, 4);
    TempDir dir;
    // The dictionary still says 16 × 16. The refusal therefore has to come from the JPEG's own
    // header: 60000 × 60000 is 3.6 billion pixels against a limit of 120 million.
    write_pdf(dir / "bomb.pdf", {image_dict("/Filter /DCTDecode", 16, 16), jpeg});
    auto image = extract_page_image(dir / "bomb.pdf");
    ASSERT_FALSE(image.ok());
    EXPECT_EQ(image.error(), "failed to decode embedded JPEG: image of 60000x60000 pixels exceeds the limit of 120000000 pixels");
}

TEST(PageExtraction, CmykSamplesConvertWithTruncatingIntegerArithmetic) {
    // R = (255 − C)(255 − K) / 255: (255 − 100)(255 − 50) / 255 = 124.6 → 124.
    const std::uint8_t cmyk[8] = {100, 0, 255, 50, 0, 0, 0, 0};
    std::uint8_t rgb[6];
    // The 2 counts pixels, not bytes: eight bytes in, six out. In the first pixel M = 0 gives 255
    // × 205 / 255 = 205 for green, and Y = 255 gives 0 for blue. The second has no ink and comes
    // out white.
    cmyk_to_rgb(cmyk, 2, rgb);
    EXPECT_EQ(rgb[0], 124);
    EXPECT_EQ(rgb[1], 205);
    EXPECT_EQ(rgb[2], 0);
    EXPECT_EQ(rgb[3], 255);
}

TEST(PageExtraction, GreyFollowsBt709Weights) {
    Image rgb(3, 1, 3);
    const std::uint8_t px[9] = {255, 0, 0, 0, 255, 0, 0, 0, 255};
    std::copy(px, px + 9, rgb.pixels.begin());
    const Image grey = to_grey(rgb);
    // The exact products are 54.2, 182.4 and 18.4, so truncating and rounding give the same bytes
    // and the test does not settle which is used.
    EXPECT_EQ(grey.pixels, (std::vector<std::uint8_t>{54, 182, 18}));  // 0.2126, 0.7152, 0.0722 of 255
}

// Each edit changes an otherwise good one-page PDF just before it is written, so a case has a
// single defect. The messages are compared in full, since they contain no library wording.
TEST(PageExtraction, PageShapeErrors) {
    TempDir dir;
    const std::string path = dir / "shape.pdf";
    const struct {
        const char* name;
        std::function<void(QPDF&, QPDFObjectHandle&)> edit;
        std::string error;
    } cases[] = {
        {"resources only inherited from the page tree",
         [](QPDF&, QPDFObjectHandle& page) { page.removeKey("/Resources"); },
         "failed reading images on first page: missing /Resources entry"},
        {"no XObject entry",
         [](QPDF&, QPDFObjectHandle& page) { page.replaceKey("/Resources", QPDFObjectHandle::parse("<< >>")); },
         "failed reading images on first page: missing /XObject entry"},
        {"XObject value that is not a stream reference",
         [](QPDF&, QPDFObjectHandle& page) {
             // The key /Im0 stays, but its value becomes a plain number, so the entry exists
             // without leading to a stream.
             page.getKey("/Resources").getKey("/XObject").replaceKey("/Im0", QPDFObjectHandle::newInteger(3));
         },
         "failed reading images on first page: XObject /Im0 is not a reference to a stream"},
        {"only a form XObject",
         [](QPDF& pdf, QPDFObjectHandle& page) {
             // A form is a valid XObject that is not an image. It is passed over without an error
             // of its own, and the page then counts as having no image.
             auto form = QPDFObjectHandle::newStream(&pdf, "");
             form.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
             page.getKey("/Resources").getKey("/XObject").replaceKey("/Im0", form);
         },
         "no embedded image found on first page"},
    };
    for (const auto& c : cases) {
        write_pdf(path, PdfImage{}, 1, c.edit);
        auto image = extract_page_image(path);
        ASSERT_FALSE(image.ok()) << c.name;
        EXPECT_EQ(image.error(), c.error) << c.name;
    }
}

// Four ways a file can fail to load: absent, empty, not a PDF, and cut off after a third, which
// loses the cross-reference table and trailer at a PDF's end. Extracting and counting both have to
// report them with the same prefix.
TEST(PageExtraction, FilesThatAreNotReadablePdfs) {
    TempDir dir;
    write_pdf(dir / "good.pdf", PdfImage{});
    const std::string good = testing::read_file(dir / "good.pdf");
    testing::write_file(dir / "empty.pdf", "");
    testing::write_file(dir / "text.pdf", "just some text, no PDF here\n");
    testing::write_file(dir / "truncated.pdf", good.substr(0, good.size() / 3));
    for (const char* name : {"missing.pdf", "empty.pdf", "text.pdf", "truncated.pdf"}) {
        auto image = extract_page_image(dir / name);
        ASSERT_FALSE(image.ok()) << name;
        // Calling rfind with position 0 tests whether the text starts with the prefix; what
        // follows depends on the kind of failure.
        EXPECT_EQ(image.error().rfind("failed to load pdf: ", 0), 0u) << name << ": " << image.error();
        auto count = count_pdf_pages(dir / name);
        ASSERT_FALSE(count.ok()) << name;
        EXPECT_EQ(count.error().rfind("failed to load pdf: ", 0), 0u) << name;
    }
}

TEST(PageExtraction, EncryptedPdfWithAUserPasswordIsRefused) {
    TempDir dir;
    const std::string plain = dir / "plain.pdf", locked = dir / "locked.pdf";
    write_pdf(plain, PdfImage{});
    QPDF pdf;
    // qpdf reads objects from the input when they are needed, so the encrypted copy goes to a
    // second file and the plain one stays in place during the write.
    pdf.processFile(plain.c_str());
    QPDFWriter writer(pdf, locked.c_str());
    // A user password that is not empty is needed even to open the file, and extract_page_image is
    // given none.
    writer.setR6EncryptionParameters("secret", "owner", true, true, true, true, true, true, qpdf_r3p_full, true);
    writer.write();
    auto image = extract_page_image(locked);
    ASSERT_FALSE(image.ok());
    EXPECT_EQ(image.error().rfind("failed to load pdf: ", 0), 0u) << image.error();
}

TEST(PageExtraction, ManyPagesAreCountedAndOnlyTheFirstIsRead) {
    TempDir dir;
    write_pdf(dir / "many.pdf", PdfImage{}, 3000);
    auto count = count_pdf_pages(dir / "many.pdf");
    ASSERT_TRUE(count.ok()) << count.error();
    EXPECT_EQ(*count, 3000u);
    auto image = extract_page_image(dir / "many.pdf");
    ASSERT_TRUE(image.ok()) << image.error();
    // The default PdfImage has to come back as exactly these four samples, with no bytes from
    // other pages added.
    EXPECT_EQ(image->pixels, (std::vector<std::uint8_t>{0x00, 0x40, 0x80, 0xff}));
}

TEST(PageExtraction, AFileOfMoreThanSixteenMebibytesReadsTheSame) {
    // Small files are read whole and parsed from memory, larger ones from the file: both ways give
    // the page. An uncompressed 4200 × 4200 grey image makes a file of about 17 MiB.
    TempDir dir;
    PdfImage big;
    big.dict = "<< /Type /XObject /Subtype /Image /Width 4200 /Height 4200 /ColorSpace /DeviceGray /BitsPerComponent 8 >>";
    // 4200 × 4200 is 17,640,000 bytes, above the 16,777,216 of 16 MiB even before the PDF's own
    // structure is added.
    big.data.resize(std::size_t(4200) * 4200);
    // The pattern repeats every 251 bytes, which divides neither the row length nor a power of
    // two. Each row starts 184 steps further on than the last, so a lost, repeated or shifted
    // block changes the bytes.
    for (std::size_t i = 0; i < big.data.size(); ++i) big.data[i] = char(i % 251);
    write_pdf(dir / "big.pdf", big, 2);
    // Makes sure the file really is over the limit; otherwise the test would pass without reaching
    // the path for large files.
    ASSERT_GT(std::filesystem::file_size(dir / "big.pdf"), std::uintmax_t(16) << 20);
    auto image = extract_page_image(dir / "big.pdf");
    ASSERT_TRUE(image.ok()) << image.error();
    ASSERT_EQ(image->pixels.size(), big.data.size());
    // Both sides are compared as unsigned bytes: where char is signed, a sample of 200 is stored
    // as -56 and would not equal 200. The sizes were asserted equal first, as std::equal reads as
    // many bytes from the second range as from the first.
    EXPECT_TRUE(std::equal(image->pixels.begin(), image->pixels.end(), big.data.begin(),
                           [](std::uint8_t a, char b) { return a == std::uint8_t(b); }));
    EXPECT_EQ(count_pdf_pages(dir / "big.pdf").value(), 2u);
}

TEST(PageExtraction, EveryEncodingOfTheSynthesizerRoundTrips) {
    // A page with a gradient: JPEG is lossy, so compare within a tolerance.
    Image page(64, 48, 3);
    // The factors keep the ramps within a byte: 63 × 4 = 252 and 47 × 5 = 235, so no value wraps
    // and makes a sharp edge that JPEG would blur.
    for (std::uint32_t y = 0; y < 48; ++y) {
        for (std::uint32_t x = 0; x < 64; ++x) {
            page.at(x, y, 0) = std::uint8_t(x * 4);
            page.at(x, y, 1) = std::uint8_t(y * 5);
            page.at(x, y, 2) = 128;
        }
    }
    TempDir dir;
    for (auto encoding : synth::all_encodings()) {
        auto encoded = synth::encode_page(page, encoding, 95);
        ASSERT_TRUE(encoded.ok());
        const std::string path = dir / "enc.pdf";
        ASSERT_TRUE(synth::write_image_pdf(path, {*encoded}, 200).ok());
        auto image = extract_page_image(path);
        ASSERT_TRUE(image.ok()) << synth::encoding_name(encoding) << ": " << image.error();
        EXPECT_EQ(image->channels, synth::is_colour(encoding) ? 3u : 1u) << synth::encoding_name(encoding);
        // Grey encodings drop the colour, so they are compared with the page converted by to_grey.
        const Image expected = synth::is_colour(encoding) ? page : to_grey(page);
        // Whether an encoding is lossy is read from its name: one that starts with "jpeg" gets the
        // wide tolerance, so a new lossy encoding under another name would be held to the narrow
        // one.
        const bool lossy = std::string(synth::encoding_name(encoding)).rfind("jpeg", 0) == 0;
        int worst = 0;
        for (std::size_t i = 0; i < expected.pixels.size(); ++i) {
            // Keeps the largest single error, not an average, so a small damaged area cannot hide
            // among good samples. The conversion to int keeps negative differences intact.
            worst = std::max(worst, std::abs(int(expected.pixels[i]) - int(image->pixels[i])));
        }
        EXPECT_LE(worst, lossy ? 24 : 3) << synth::encoding_name(encoding);
    }
}

}  // namespace
}  // namespace lumora::omr
