// The band of a B-copy page must be cleared in the page's images, not only painted over: every
// image the masked file holds for that page is read back and checked under the band, and the
// rendered page is compared with the source's outside the band.
#include "omr/mask/mask_pdf.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <turbojpeg.h>
#include <zlib.h>

#include "host/test_dir.hpp"
#include "omr/pdf_render.hpp"

namespace lumora::omr {
namespace {

namespace fs = std::filesystem;

constexpr double page_w = 200, page_h = 280;
constexpr double band_fraction = 0.25;  // at the top: the band spans y 210 to 280
constexpr double band_y0 = page_h * (1 - band_fraction);

// How far a cleared JPEG may stray (in 8-bit levels) from white under the band and from the old
// page beside it: the blocks the band's edge crosses are quantized again (quality 90 here).
constexpr int jpeg_noise = 16;

enum class Encoding { Jpeg, Flate, Raw };

using Matrix = std::array<double, 6>;  // PDF [a b c d e f]: the unit square onto the page
constexpr Matrix whole_page{page_w, 0, 0, page_h, 0, 0};

struct ImageSpec {
    Encoding encoding = Encoding::Jpeg;
    int components = 1;  // 1 grey, 3 RGB, 4 CMYK
    int width = 100;
    int height = 140;
    Matrix placement = whole_page;
};

// A picture that is nowhere near white in any component: strokes and blocks, like handwriting on a
// form. CMYK carries ink in every pixel.
std::vector<std::uint8_t> picture(const ImageSpec& form, int seed) {
    std::vector<std::uint8_t> out(std::size_t(form.width) * form.height * form.components);
    for (int y = 0; y < form.height; ++y) {
        for (int x = 0; x < form.width; ++x) {
            const bool stroke = ((x * 3 + y * 5 + seed) / 7) % 3 == 0;
            for (int k = 0; k < form.components; ++k) {
                const int base = form.components == 4 ? 90 + 40 * (k % 2) : 60 + 45 * k;
                const int v = stroke ? (form.components == 4 ? base + 60 : base - 40) : base + ((x + y + k) % 20);
                out[(std::size_t(y) * form.width + x) * form.components + k] = std::uint8_t(v);
            }
        }
    }
    return out;
}

std::string encode_jpeg(const std::vector<std::uint8_t>& pixels, const ImageSpec& form) {
    tjhandle tj = tjInitCompress();
    const int format = form.components == 1 ? TJPF_GRAY : form.components == 3 ? TJPF_RGB : TJPF_CMYK;
    const int sampling = form.components == 1 ? TJSAMP_GRAY : TJSAMP_420;
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const int rc = tjCompress2(tj, pixels.data(), form.width, 0, form.height, format, &out, &size, sampling, 90, 0);
    std::string jpeg = rc == 0 ? std::string(reinterpret_cast<char*>(out), size) : std::string();
    tjFree(out);
    tjDestroy(tj);
    if (rc != 0) throw std::runtime_error("turbojpeg failed");
    return jpeg;
}

std::string zlib_compress(const std::vector<std::uint8_t>& data) {
    uLongf size = compressBound(uLong(data.size()));
    std::string out(size, '\0');
    if (compress(reinterpret_cast<Bytef*>(out.data()), &size, data.data(), uLong(data.size())) != Z_OK) {
        throw std::runtime_error("zlib failed");
    }
    out.resize(size);
    return out;
}

const char* colour_space(int components) {
    return components == 1 ? "/DeviceGray" : components == 3 ? "/DeviceRGB" : "/DeviceCMYK";
}

// An image XObject; `encoded` receives the bytes as stored in the file.
QPDFObjectHandle image_object(QPDF& pdf, const ImageSpec& form, int seed, std::string& encoded) {
    const auto pixels = picture(form, seed);
    auto stream = QPDFObjectHandle::newStream(&pdf);
    auto dict = QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Image /BitsPerComponent 8 >>");
    dict.replaceKey("/Width", QPDFObjectHandle::newInteger(form.width));
    dict.replaceKey("/Height", QPDFObjectHandle::newInteger(form.height));
    dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName(colour_space(form.components)));
    stream.replaceDict(dict);
    auto filter = QPDFObjectHandle::newNull();
    if (form.encoding == Encoding::Jpeg) encoded = encode_jpeg(pixels, form), filter = QPDFObjectHandle::newName("/DCTDecode");
    if (form.encoding == Encoding::Flate) encoded = zlib_compress(pixels), filter = QPDFObjectHandle::newName("/FlateDecode");
    if (form.encoding == Encoding::Raw) encoded.assign(pixels.begin(), pixels.end());
    stream.replaceStreamData(encoded, filter, QPDFObjectHandle::newNull());
    return stream;
}

std::string matrix_text(const Matrix& m) {
    std::string out;
    for (double v : m) out += std::to_string(v) + " ";
    return out + "cm";
}

// A page drawing `images` (name → object) at their placements, behind a line of text.
QPDFObjectHandle make_page(QPDF& pdf, const std::vector<std::pair<std::string, QPDFObjectHandle>>& images,
                           const std::vector<Matrix>& placements) {
    auto page = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 200 280] >>");
    auto xobjects = QPDFObjectHandle::newDictionary();
    std::string content;
    for (std::size_t i = 0; i < images.size(); ++i) {
        xobjects.replaceKey(images[i].first, images[i].second);
        content += "q " + matrix_text(placements[i]) + " " + images[i].first + " Do Q\n";
    }
    auto resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/XObject", xobjects);
    page.replaceKey("/Resources", resources);
    page.replaceKey("/Contents", pdf.newStream(content));
    return pdf.makeIndirectObject(page);
}

void save(QPDF& pdf, const std::string& path) {
    QPDFWriter writer(pdf, path.c_str());
    writer.setStaticID(true);
    writer.setCompressStreams(false);
    writer.setStreamDataMode(qpdf_s_preserve);
    writer.write();
}

// The decoded samples of an image in the saved file, as a PDF reader sees them (8 bits).
std::vector<std::uint8_t> samples_of(QPDFObjectHandle image, int& width, int& height, int& components) {
    auto dict = image.getDict();
    width = int(dict.getKey("/Width").getIntValue());
    height = int(dict.getKey("/Height").getIntValue());
    const std::string cs = dict.getKey("/ColorSpace").getName();
    components = cs == "/DeviceGray" ? 1 : cs == "/DeviceRGB" ? 3 : 4;
    auto filter = dict.getKey("/Filter");
    if (filter.isName() && filter.getName() == "/DCTDecode") {
        auto raw = image.getRawStreamData();
        tjhandle tj = tjInitDecompress();
        std::vector<std::uint8_t> out(std::size_t(width) * height * components);
        const int format = components == 1 ? TJPF_GRAY : components == 3 ? TJPF_RGB : TJPF_CMYK;
        const int rc = tjDecompress2(tj, raw->getBuffer(), raw->getSize(), out.data(), width, 0, height, format, 0);
        tjDestroy(tj);
        if (rc != 0) throw std::runtime_error("cleared JPEG does not decode");
        return out;
    }
    auto data = image.getStreamData(qpdf_dl_generalized);
    return std::vector<std::uint8_t>(data->getBuffer(), data->getBuffer() + data->getSize());
}

struct SampleCheck {
    int under_band = 0;   // pixels whose footprint lies wholly in the band
    int worst = 0;        // largest distance from white among them
};

// Every pixel of `image` placed by `m` whose footprint lies inside the band (a margin of one and a
// half pixels, on the page, from its edges) must be white: 255 for grey and RGB, 0 for CMYK.
SampleCheck check_under_band(QPDFObjectHandle image, const Matrix& m) {
    int w = 0, h = 0, n = 0;
    const auto samples = samples_of(image, w, h, n);
    SampleCheck check;
    const double reach_x = 1.5 * (std::fabs(m[0]) / w + std::fabs(m[2]) / h);
    const double reach_y = 1.5 * (std::fabs(m[1]) / w + std::fabs(m[3]) / h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double u = (x + 0.5) / w, v = 1 - (y + 0.5) / h;
            const double px = m[0] * u + m[2] * v + m[4], py = m[1] * u + m[3] * v + m[5];
            if (py < band_y0 + reach_y || py > page_h - reach_y || px < reach_x || px > page_w - reach_x) continue;
            ++check.under_band;
            for (int k = 0; k < n; ++k) {
                const int s = samples[(std::size_t(y) * w + x) * n + k];
                check.worst = std::max(check.worst, n == 4 ? s : 255 - s);
            }
        }
    }
    return check;
}

// Largest grey difference between two renderings below the band, from `margin` rows under its edge.
int worst_below_band(const testing::GreyPage& a, const testing::GreyPage& b, int margin) {
    const int band_rows = int(std::ceil(band_fraction * a.height));
    int worst = 0;
    for (int y = band_rows + margin; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) worst = std::max(worst, std::abs(int(a.at(x, y)) - int(b.at(x, y))));
    }
    return worst;
}

bool contains(const std::string& haystack, const std::string& needle) { return haystack.find(needle) != std::string::npos; }

class BandRedaction : public ::testing::Test {
protected:
    lumora::testing::TempDir dir;

    // Page 1 is masked whole, page 2 gets the band; a third page, when asked for, draws the first
    // image of page 2 as well and is left unmasked.
    Status mask(const std::string& source, const std::string& output) {
        return write_masked_pdf(source, output,
                                MaskRequest{1, std::nullopt, BCopyMaskConfig{band_fraction, MaskPosition::Top, 2}});
    }
};

// Images of each form and placement, on the band page: under the band every sample is white (JPEG
// up to its noise), the rendered page below the band is as before, and the old picture is gone.
TEST_F(BandRedaction, ImagesUnderTheBandAreClearedInEveryForm) {
    const Matrix rotated_90{0, page_h, -page_w, 0, page_w, 0};
    const double c = std::cos(M_PI / 6), s = std::sin(M_PI / 6);
    const Matrix rotated_30{120 * c, 120 * s, -120 * s, 120 * c, 90, 140};
    const Matrix across_edge{80, 0, 0, 100, 100, 170};  // a small image reaching from y 170 into the band
    const Matrix below_band{200, 0, 0, 180, 0, 0};
    const struct {
        const char* what;
        std::vector<ImageSpec> images;
        int sample_noise;  // allowed distance from white under the band
        int render_noise;  // allowed grey difference below the band
    } cases[] = {
        {"JPEG grey", {{Encoding::Jpeg, 1}}, jpeg_noise, jpeg_noise},
        {"JPEG RGB", {{Encoding::Jpeg, 3}}, jpeg_noise, jpeg_noise},
        {"JPEG CMYK", {{Encoding::Jpeg, 4}}, jpeg_noise, jpeg_noise},
        {"Flate grey", {{Encoding::Flate, 1}}, 0, 0},
        {"Flate RGB", {{Encoding::Flate, 3}}, 0, 0},
        {"Flate CMYK", {{Encoding::Flate, 4}}, 0, 0},
        {"raw grey", {{Encoding::Raw, 1}}, 0, 0},
        {"raw RGB", {{Encoding::Raw, 3}}, 0, 0},
        {"JPEG grey scaled into a corner", {{Encoding::Jpeg, 1, 64, 80, across_edge}}, jpeg_noise, jpeg_noise},
        {"JPEG RGB turned a quarter", {{Encoding::Jpeg, 3, 140, 100, rotated_90}}, jpeg_noise, jpeg_noise},
        {"Flate RGB turned 30 degrees", {{Encoding::Flate, 3, 90, 90, rotated_30}}, 0, 0},
        {"JPEG grey turned 30 degrees", {{Encoding::Jpeg, 1, 90, 90, rotated_30}}, jpeg_noise, jpeg_noise},
        {"two images", {{Encoding::Jpeg, 3, 100, 60, {200, 0, 0, 100, 0, 180}}, {Encoding::Jpeg, 1, 100, 90, below_band}}, jpeg_noise, jpeg_noise},
    };
    int n = 0;
    for (const auto& c_ : cases) {
        SCOPED_TRACE(c_.what);
        const std::string source = dir / ("forms" + std::to_string(n) + ".pdf");
        const std::string output = dir / ("forms" + std::to_string(n++) + "_masked.pdf");
        std::vector<std::string> encoded(c_.images.size());
        {
            QPDF pdf;
            pdf.emptyPDF();
            QPDFPageDocumentHelper pages(pdf);
            std::vector<std::pair<std::string, QPDFObjectHandle>> images;
            std::vector<Matrix> placements;
            for (std::size_t i = 0; i < c_.images.size(); ++i) {
                images.emplace_back("/Im" + std::to_string(i), image_object(pdf, c_.images[i], int(i) + 3, encoded[i]));
                placements.push_back(c_.images[i].placement);
            }
            std::string first_page_jpeg;
            auto cover = image_object(pdf, ImageSpec{}, 1, first_page_jpeg);
            pages.addPage(QPDFPageObjectHelper(make_page(pdf, {{"/Im0", cover}}, {whole_page})), false);
            pages.addPage(QPDFPageObjectHelper(make_page(pdf, images, placements)), false);
            save(pdf, source);
        }
        const auto source_bytes = lumora::testing::read_file(source);
        ASSERT_TRUE(mask(source, output).ok());
        EXPECT_EQ(lumora::testing::read_file(source), source_bytes) << "the source must not change";

        QPDF masked;
        masked.processFile(output.c_str());
        auto pages = masked.getAllPages();
        auto page = pages.at(1);
        auto xobjects = page.getKey("/Resources").getKey("/XObject");
        const auto bytes = lumora::testing::read_file(output);
        for (std::size_t i = 0; i < c_.images.size(); ++i) {
            const auto& form = c_.images[i];
            auto image = xobjects.getKey("/Im" + std::to_string(i));
            ASSERT_TRUE(image.isStream());
            const bool reaches_band = form.placement != below_band;
            const auto check = check_under_band(image, form.placement);
            if (reaches_band) {
                EXPECT_GT(check.under_band, 20) << "image " << i;
            }
            EXPECT_LE(check.worst, c_.sample_noise) << "image " << i << " keeps its picture under the band";
            EXPECT_EQ(contains(bytes, encoded[i]), !reaches_band) << "image " << i << ": the old stream";
            // Each image keeps its own form.
            auto filter = image.getDict().getKey("/Filter");
            const std::string expected_filter = form.encoding == Encoding::Jpeg    ? "/DCTDecode"
                                                : form.encoding == Encoding::Flate ? "/FlateDecode"
                                                                                   : "null";
            EXPECT_EQ(filter.isNull() ? "null" : filter.getName(), expected_filter) << "image " << i;
            EXPECT_EQ(image.getDict().getKey("/ColorSpace").getName(), colour_space(form.components)) << "image " << i;
        }
        const auto before = testing::render_page(source, 2, 72), after = testing::render_page(output, 2, 72);
        EXPECT_LE(worst_below_band(before, after, 2), c_.render_noise) << "the page changed below the band";
    }
}

TEST_F(BandRedaction, AnImageSharedWithAnUnmaskedPageStaysThere) {
    const std::string source = dir / "shared.pdf", output = dir / "shared_masked.pdf";
    std::string encoded, cover_bytes;
    {
        QPDF pdf;
        pdf.emptyPDF();
        QPDFPageDocumentHelper pages(pdf);
        auto image = image_object(pdf, ImageSpec{Encoding::Jpeg, 3}, 5, encoded);
        auto cover = image_object(pdf, ImageSpec{}, 1, cover_bytes);
        pages.addPage(QPDFPageObjectHelper(make_page(pdf, {{"/Im0", cover}}, {whole_page})), false);
        pages.addPage(QPDFPageObjectHelper(make_page(pdf, {{"/Im0", image}}, {whole_page})), false);
        pages.addPage(QPDFPageObjectHelper(make_page(pdf, {{"/Im0", image}}, {whole_page})), false);
        save(pdf, source);
    }
    ASSERT_TRUE(mask(source, output).ok());
    QPDF masked;
    masked.processFile(output.c_str());
    auto pages = masked.getAllPages();
    auto band_image = pages.at(1).getKey("/Resources").getKey("/XObject").getKey("/Im0");
    auto kept_image = pages.at(2).getKey("/Resources").getKey("/XObject").getKey("/Im0");
    EXPECT_NE(band_image.getObjGen(), kept_image.getObjGen());
    EXPECT_LE(check_under_band(band_image, whole_page).worst, jpeg_noise);
    const auto kept = kept_image.getRawStreamData();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(kept->getBuffer()), kept->getSize()), encoded)
        << "the unmasked page keeps the image as it was";
    EXPECT_TRUE(testing::render_page(source, 3) == testing::render_page(output, 3));
}

// A band page whose image under the band cannot be cleared fails the masking with the page's
// number and writes nothing; the same image away from the band is left alone.
TEST_F(BandRedaction, ImagesThatCannotBeClearedFailTheMasking) {
    const struct {
        const char* what;
        std::string dict_extra;  // added to the image dictionary
        std::string data;        // replaces the stream's bytes when not empty
        Matrix placement;
        const char* error;  // empty: succeeds
    } cases[] = {
        {"damaged CCITT image under the band", "/Filter /CCITTFaxDecode", "\x01\x02", whole_page,
         "failed to redact band on page 2: image /Im0: CCITT: "},
        {"JPEG 2000 image under the band", "/Filter /JPXDecode", "\x01\x02", whole_page,
         "failed to redact band on page 2: image /Im0: unsupported image filter(s): JPXDecode"},
        {"CCITT image below the band", "/Filter /CCITTFaxDecode", "\x01\x02", {200, 0, 0, 100, 0, 0}, ""},
        {"damaged JPEG", "/Filter /DCTDecode", std::string("\xff\xd8\xff\xe0garbage", 11), whole_page,
         "failed to redact band on page 2: image /Im0: JPEG: "},
        {"Flate data too short", "/Filter /FlateDecode", "", whole_page,
         "failed to redact band on page 2: image /Im0: image data holds "},
        {"Lab colour", "/ColorSpace [/Lab << /WhitePoint [0.95 1 1.09] >>]", "", whole_page,
         "failed to redact band on page 2: image /Im0: unsupported image colour space /Lab"},
    };
    int n = 0;
    for (const auto& c_ : cases) {
        SCOPED_TRACE(c_.what);
        const std::string source = dir / ("bad" + std::to_string(n) + ".pdf");
        const std::string output = dir / ("bad" + std::to_string(n++) + "_masked.pdf");
        {
            QPDF pdf;
            pdf.emptyPDF();
            QPDFPageDocumentHelper pages(pdf);
            std::string encoded;
            auto image = image_object(pdf, ImageSpec{Encoding::Flate, 1}, 2, encoded);
            auto extra = QPDFObjectHandle::parse("<< " + c_.dict_extra + " >>");
            for (const auto& key : extra.getKeys()) image.getDict().replaceKey(key, extra.getKey(key));
            std::string data = c_.data;
            if (std::string(c_.what) == "Flate data too short") data = zlib_compress(std::vector<std::uint8_t>(50, 7));
            if (!data.empty()) image.replaceStreamData(data, image.getDict().getKey("/Filter"), QPDFObjectHandle::newNull());
            pages.addPage(QPDFPageObjectHelper(make_page(pdf, {{"/Im0", image}}, {whole_page})), false);
            pages.addPage(QPDFPageObjectHelper(make_page(pdf, {{"/Im0", image}}, {c_.placement})), false);
            save(pdf, source);
        }
        auto masked = mask(source, output);
        if (*c_.error == '\0') {
            EXPECT_TRUE(masked.ok()) << masked.error();
            continue;
        }
        ASSERT_FALSE(masked.ok());
        EXPECT_EQ(masked.error().rfind(c_.error, 0), 0u) << masked.error();
        EXPECT_FALSE(fs::exists(output));
    }
}

}  // namespace
}  // namespace lumora::omr
