/*
 * Encodes a page's pixels as one image stream and wraps such streams in a PDF. encode_page picks
 * the sample layout through samples_of, converts the page, compresses it with TurboJPEG or zlib or
 * leaves it raw, and records the matching filter and colour space. write_image_pdf copies those
 * fields into the image dictionary without checking them against the data, so they must agree. A
 * new Encoding has to be added to kNames, samples_of and all_encodings, and to the JPEG test in
 * encode_page if it is one.
 */
#include "pdf_writer.hpp"

#include <memory>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <turbojpeg.h>
#include <zlib.h>

#include "omr/image_convert.hpp"

namespace lumora::synth {
namespace {

struct Names {
    Encoding encoding;
    const char* name;
};
constexpr Names kNames[] = {{Encoding::JpegGrey, "jpeg-grey"},   {Encoding::JpegRgb, "jpeg-rgb"},
                            {Encoding::JpegCmyk, "jpeg-cmyk"},   {Encoding::FlateGrey, "flate-grey"},
                            {Encoding::FlateRgb, "flate-rgb"},   {Encoding::FlateCmyk, "flate-cmyk"},
                            {Encoding::Raw, "raw"}};

enum class Samples { Grey, Rgb, Cmyk };

// The switch has no default, so compilers can warn about an enumerator left out; the return after
// it serves values outside the enum.
Samples samples_of(Encoding e) {
    switch (e) {
        case Encoding::JpegGrey:
        case Encoding::FlateGrey:
        case Encoding::Raw: return Samples::Grey;
        case Encoding::JpegRgb:
        case Encoding::FlateRgb: return Samples::Rgb;
        case Encoding::JpegCmyk:
        case Encoding::FlateCmyk: return Samples::Cmyk;
    }
    return Samples::Grey;
}

// Expects three interleaved channels. Black takes the part common to all inks and the rest is
// scaled to the remaining white: RGB (200, 100, 50) has K = 55 and white = 200, giving C = 0, M =
// 255 - 127 = 128 and Y = 255 - 63 = 192.
std::vector<std::uint8_t> to_cmyk(const omr::Image& rgb) {
    const std::size_t n = std::size_t(rgb.width) * rgb.height;
    std::vector<std::uint8_t> out(n * 4);
    for (std::size_t i = 0; i < n; ++i) {
        const int r = rgb.pixels[3 * i], g = rgb.pixels[3 * i + 1], b = rgb.pixels[3 * i + 2];
        const int k = 255 - std::max({r, g, b});
        const int white = 255 - k;
        // Pure black leaves no white to divide by; it is stored as C = M = Y = 0 with K = 255.
        out[4 * i] = static_cast<std::uint8_t>(white == 0 ? 0 : 255 - r * 255 / white);
        out[4 * i + 1] = static_cast<std::uint8_t>(white == 0 ? 0 : 255 - g * 255 / white);
        out[4 * i + 2] = static_cast<std::uint8_t>(white == 0 ? 0 : 255 - b * 255 / white);
        out[4 * i + 3] = static_cast<std::uint8_t>(k);
    }
    return out;
}

Result<std::string> jpeg(const std::uint8_t* samples, std::uint32_t w, std::uint32_t h, int format, int subsampling,
                         int quality) {
    // The deleter destroys the compressor on each way out, including the error return, where the
    // message is copied from the handle first.
    std::unique_ptr<void, int (*)(tjhandle)> tj(tjInitCompress(), tjDestroy);
    // A null buffer of size 0 makes TurboJPEG allocate the output, which is why it is released
    // with tjFree after the copy. The pitch of 0 passed below means rows without padding.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    if (tjCompress2(tj.get(), samples, int(w), 0, int(h), format, &out, &size, subsampling, quality, 0) != 0) {
        return fail(tjGetErrorStr2(tj.get()));
    }
    std::string bytes(reinterpret_cast<const char*>(out), size);
    tjFree(out);
    return bytes;
}

std::string deflate(const std::uint8_t* data, std::size_t size) {
    // `bound` goes in as the worst-case capacity and comes back as the number of bytes written, so
    // the resize cuts off the unused tail.
    uLongf bound = compressBound(uLong(size));
    std::string out(bound, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &bound, data, uLong(size), Z_BEST_SPEED);
    out.resize(bound);
    return out;
}

}  // namespace

// The match is exact and case-sensitive: "jpeg-grey" parses, "JPEG-Grey" gives nullopt.
std::optional<Encoding> parse_encoding(const std::string& text) {
    for (const auto& n : kNames) {
        if (text == n.name) return n.encoding;
    }
    return std::nullopt;
}

const char* encoding_name(Encoding e) {
    for (const auto& n : kNames) {
        if (n.encoding == e) return n.name;
    }
    return "?";
}

const std::vector<Encoding>& all_encodings() {
    static const std::vector<Encoding> all = {Encoding::JpegGrey,  Encoding::JpegRgb,   Encoding::JpegCmyk, Encoding::FlateGrey,
                                              Encoding::FlateRgb,  Encoding::FlateCmyk, Encoding::Raw};
    return all;
}

bool is_colour(Encoding e) { return samples_of(e) != Samples::Grey; }

Result<EncodedImage> encode_page(const omr::Image& page, Encoding encoding, int quality) {
    EncodedImage out;
    out.width = page.width;
    out.height = page.height;
    const Samples kind = samples_of(encoding);
    const bool jpeg_stream = encoding == Encoding::JpegGrey || encoding == Encoding::JpegRgb || encoding == Encoding::JpegCmyk;
    std::vector<std::uint8_t> samples;
    if (kind == Samples::Grey) {
        samples = omr::to_grey(page).pixels;
        out.colour_space = "/DeviceGray";
    } else if (kind == Samples::Rgb) {
        samples = omr::to_rgb(page).pixels;
        out.colour_space = "/DeviceRGB";
    } else {
        samples = to_cmyk(omr::to_rgb(page));
        out.colour_space = "/DeviceCMYK";
    }
    if (jpeg_stream) {
        const int format = kind == Samples::Grey ? TJPF_GRAY : kind == Samples::Rgb ? TJPF_RGB : TJPF_CMYK;
        // 4:2:0 stores the colour of an RGB page at half resolution both ways; CMYK keeps its four
        // channels at full resolution.
        const int subsampling = kind == Samples::Grey ? TJSAMP_GRAY : kind == Samples::Rgb ? TJSAMP_420 : TJSAMP_444;
        auto bytes = jpeg(samples.data(), page.width, page.height, format, subsampling, quality);
        if (!bytes) return Error{bytes.error()};
        out.data = std::move(bytes).value();
        out.filter = "/DCTDecode";
    } else if (encoding == Encoding::Raw) {
        // The filter stays empty here, which write_image_pdf takes as a stream without a filter.
        out.data.assign(samples.begin(), samples.end());
    } else {
        out.data = deflate(samples.data(), samples.size());
        out.filter = "/FlateDecode";
    }
    return out;
}

Status write_image_pdf(const std::string& path, const std::vector<EncodedImage>& pages, double dpi) {
    // QPDF reports its errors by throwing; the catch turns them into a Status, so they do not
    // leave this function as exceptions.
    try {
        QPDF pdf;
        pdf.emptyPDF();
        QPDFPageDocumentHelper helper(pdf);
        for (const auto& img : pages) {
            // PDF lengths are in points, 72 to the inch: 1654 pixels at 200 dpi are 595.44 points.
            const double pw = img.width * 72.0 / dpi, ph = img.height * 72.0 / dpi;
            QPDFObjectHandle image = QPDFObjectHandle::newStream(&pdf);
            QPDFObjectHandle dict = image.getDict();
            dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
            dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
            dict.replaceKey("/Width", QPDFObjectHandle::newInteger(img.width));
            dict.replaceKey("/Height", QPDFObjectHandle::newInteger(img.height));
            dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName(img.colour_space));
            // Holds for each encoding, since encode_page works with one byte per sample
            // throughout.
            dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
            // The bytes go in already encoded and the filter name just describes them; nothing is
            // compressed here.
            image.replaceStreamData(img.data,
                                    img.filter.empty() ? QPDFObjectHandle::newNull() : QPDFObjectHandle::newName(img.filter),
                                    QPDFObjectHandle::newNull());
            QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
            xobjects.replaceKey("/Im0", image);
            QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
            resources.replaceKey("/XObject", xobjects);
            // PDF draws an image into the unit square, so the matrix stretches it to pw by ph,
            // exactly the MediaBox set below. q and Q keep that matrix local to the image.
            const std::string content = "q " + std::to_string(pw) + " 0 0 " + std::to_string(ph) + " 0 0 cm /Im0 Do Q\n";
            QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
            page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
            page.replaceKey("/MediaBox", QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(0, 0, pw, ph)));
            page.replaceKey("/Resources", resources);
            page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, content));
            // A page has to be an indirect object to be referenced from the page tree; `false`
            // appends it, keeping the order of `pages`.
            helper.addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
        }
        QPDFWriter writer(pdf, path.c_str());
        // A fixed ID keeps equal input giving equal files. The two stream settings keep the writer
        // from recompressing, without which a Raw image could end up stored as Flate.
        writer.setStaticID(true);
        writer.setCompressStreams(false);
        writer.setStreamDataMode(qpdf_s_preserve);
        writer.write();
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    return ok_status();
}

}  // namespace lumora::synth
