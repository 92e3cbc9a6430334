/*
 * Turns page images into PDF image streams and writes them out, one image filling each page.
 * encode_page converts the pixels to the colour model of the chosen encoding, compresses them, and
 * records in EncodedImage the filter, colour space and decode settings a PDF reader needs to undo
 * that. The 1-bit encodings branch off to encode_bilevel, which thresholds the page first.
 * write_image_pdf then copies those fields into the image dictionary without encoding again, so
 * data and fields must agree by the time they reach it. Failures come back as errors in the
 * result, and qpdf's exceptions are turned into one.
 */
#include "pdf_writer.hpp"

#include <memory>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <turbojpeg.h>
#include <zlib.h>

#include "bilevel_encode.hpp"
#include "omr/image/image_convert.hpp"

namespace lumora::synth {
namespace {

struct Names {
    Encoding encoding;
    const char* name;
};
// Read in both directions, by parse_encoding and encoding_name. An encoding without a row here
// cannot be parsed and is printed as "?".
constexpr Names kNames[] = {{Encoding::JpegGrey, "jpeg-grey"},   {Encoding::JpegRgb, "jpeg-rgb"},
                            {Encoding::JpegCmyk, "jpeg-cmyk"},   {Encoding::FlateGrey, "flate-grey"},
                            {Encoding::FlateRgb, "flate-rgb"},   {Encoding::FlateCmyk, "flate-cmyk"},
                            {Encoding::Raw, "raw"},
                            {Encoding::Flate1Bit, "flate-1bit"}, {Encoding::Raw1Bit, "raw-1bit"},
                            {Encoding::CcittG3, "ccitt-g3"},     {Encoding::CcittG3TwoD, "ccitt-g3-2d"},
                            {Encoding::CcittG4, "ccitt-g4"},     {Encoding::CcittG3BlackIs1, "ccitt-g3-black-is-1"},
                            {Encoding::CcittG4BlackIs1, "ccitt-g4-black-is-1"}, {Encoding::Jbig2, "jbig2"}};

// Colour model the page is converted to before compression; the 1-bit encodings count as Grey.
enum class Samples { Grey, Rgb, Cmyk };

// The switch has no default, so a compiler can warn when a new Encoding is not handled; the return
// after it serves only values outside the enumerators.
Samples samples_of(Encoding e) {
    switch (e) {
        case Encoding::JpegGrey:
        case Encoding::FlateGrey:
        case Encoding::Raw:
        case Encoding::Flate1Bit:
        case Encoding::Raw1Bit:
        case Encoding::CcittG3:
        case Encoding::CcittG3TwoD:
        case Encoding::CcittG4:
        case Encoding::CcittG3BlackIs1:
        case Encoding::CcittG4BlackIs1:
        case Encoding::Jbig2: return Samples::Grey;
        case Encoding::JpegRgb:
        case Encoding::FlateRgb: return Samples::Rgb;
        case Encoding::JpegCmyk:
        case Encoding::FlateCmyk: return Samples::Cmyk;
    }
    return Samples::Grey;
}

// Moves the part shared by all three inks into black: k is what the brightest channel lacks, and
// the other inks are measured against the remaining white. RGB 200, 100, 50 gives k = 55 and white
// = 200, hence C 0, M 128, Y 192.
std::vector<std::uint8_t> to_cmyk(const omr::Image& rgb) {
    const std::size_t n = std::size_t(rgb.width) * rgb.height;
    std::vector<std::uint8_t> out(n * 4);
    for (std::size_t i = 0; i < n; ++i) {
        const int r = rgb.pixels[3 * i], g = rgb.pixels[3 * i + 1], b = rgb.pixels[3 * i + 2];
        const int k = 255 - std::max({r, g, b});
        const int white = 255 - k;
        // Pure black has white == 0; the test avoids a division by zero and prints it with black
        // ink alone.
        out[4 * i] = static_cast<std::uint8_t>(white == 0 ? 0 : 255 - r * 255 / white);
        out[4 * i + 1] = static_cast<std::uint8_t>(white == 0 ? 0 : 255 - g * 255 / white);
        out[4 * i + 2] = static_cast<std::uint8_t>(white == 0 ? 0 : 255 - b * 255 / white);
        out[4 * i + 3] = static_cast<std::uint8_t>(k);
    }
    return out;
}

Result<std::string> jpeg(const std::uint8_t* samples, std::uint32_t w, std::uint32_t h, int format, int subsampling,
                         int quality) {
    // The deleter releases the compressor on every return path.
    std::unique_ptr<void, int (*)(tjhandle)> tj(tjInitCompress(), tjDestroy);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // A pitch of 0 means rows follow each other without padding. With out null on entry, TurboJPEG
    // allocates the buffer itself, which is why it must be released with tjFree and not free or
    // delete.
    if (tjCompress2(tj.get(), samples, int(w), 0, int(h), format, &out, &size, subsampling, quality, 0) != 0) {
        return fail(tjGetErrorStr2(tj.get()));
    }
    std::string bytes(reinterpret_cast<const char*>(out), size);
    tjFree(out);
    return bytes;
}

// Compresses into a zlib stream, the format /FlateDecode expects. compressBound gives the
// worst-case size, so the buffer is large enough even for data that does not shrink.
std::string deflate(const std::uint8_t* data, std::size_t size) {
    uLongf bound = compressBound(uLong(size));
    std::string out(bound, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &bound, data, uLong(size), Z_BEST_SPEED);
    // compress2 has replaced bound with the number of bytes written; without the resize the stream
    // would end in leftover zeros.
    out.resize(bound);
    return out;
}

}  // namespace

// The match is exact, including case; an unknown name gives nullopt.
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

// Holds the seven encodings that take the 8-bit path of encode_page. The 1-bit ones are listed by
// bilevel_encodings, and no encoding is in both.
const std::vector<Encoding>& all_encodings() {
    static const std::vector<Encoding> all = {Encoding::JpegGrey,  Encoding::JpegRgb,   Encoding::JpegCmyk, Encoding::FlateGrey,
                                              Encoding::FlateRgb,  Encoding::FlateCmyk, Encoding::Raw};
    return all;
}

const std::vector<Encoding>& bilevel_encodings() {
    static const std::vector<Encoding> all = {Encoding::Flate1Bit,       Encoding::Raw1Bit,         Encoding::CcittG3,
                                              Encoding::CcittG3TwoD,     Encoding::CcittG4,         Encoding::CcittG3BlackIs1,
                                              Encoding::CcittG4BlackIs1, Encoding::Jbig2};
    return all;
}

bool is_colour(Encoding e) { return samples_of(e) != Samples::Grey; }

// Decides which path encode_page takes. A 1-bit encoding missing here would fall through to the
// 8-bit path and be stored as deflated grey.
bool is_bilevel(Encoding e) {
    switch (e) {
        case Encoding::Flate1Bit:
        case Encoding::Raw1Bit:
        case Encoding::CcittG3:
        case Encoding::CcittG3TwoD:
        case Encoding::CcittG4:
        case Encoding::CcittG3BlackIs1:
        case Encoding::CcittG4BlackIs1:
        case Encoding::Jbig2: return true;
        default: return false;
    }
}

namespace {

// A black-and-white page. The BlackIs1 variants store the same fax data with BlackIs1 true, which
// turns the decoded bits round, and /Decode [1 0], which turns them back: the page shows the same.
Result<EncodedImage> encode_bilevel(const omr::Image& page, Encoding encoding) {
    EncodedImage out;
    out.width = page.width;
    out.height = page.height;
    out.colour_space = "/DeviceGray";
    out.bits_per_component = 1;
    // Every 1-bit encoding starts from these same rows, so the variants differ only in how the
    // bits are stored.
    const std::vector<std::uint8_t> rows = threshold_rows(omr::to_grey(page));
    // Fax data does not carry its width, and a reader assumes 1728 columns when /Columns is
    // absent, so the real size is always given.
    const std::string size = "/Columns " + std::to_string(page.width) + " /Rows " + std::to_string(page.height);
    // Fills data, filter and parameters together. The caller's parms must describe the coding
    // passed with them: /K 0 is one-dimensional, a positive K mixes one- and two-dimensional
    // lines, and a negative K is Group 4.
    const auto fax = [&](FaxCoding coding, const std::string& parms) -> Status {
        auto data = encode_fax(rows, page.width, page.height, coding);
        if (!data) return Error{data.error()};
        out.data = std::move(data).value();
        out.filter = "/CCITTFaxDecode";
        out.decode_parms = "<< " + parms + " " + size + " >>";
        return ok_status();
    };
    // Collects the outcome of the fax cases, which is checked once after the switch; the other
    // cases leave it ok or return directly.
    Status done = ok_status();
    switch (encoding) {
        case Encoding::Flate1Bit:
            out.data = deflate(rows.data(), rows.size());
            out.filter = "/FlateDecode";
            break;
        // No filter is set, so the rows are the stream as it stands and must already be in the
        // PDF's 1-bit layout.
        case Encoding::Raw1Bit: out.data.assign(rows.begin(), rows.end()); break;
        case Encoding::CcittG3: done = fax(FaxCoding::Group3OneD, "/K 0 /EndOfLine true"); break;
        case Encoding::CcittG3TwoD: done = fax(FaxCoding::Group3TwoD, "/K 4 /EndOfLine true"); break;
        case Encoding::CcittG4: done = fax(FaxCoding::Group4, "/K -1"); break;
        case Encoding::CcittG3BlackIs1:
            done = fax(FaxCoding::Group3OneD, "/K 0 /EndOfLine true /BlackIs1 true");
            out.decode = "[1 0]";
            break;
        case Encoding::CcittG4BlackIs1:
            done = fax(FaxCoding::Group4, "/K -1 /BlackIs1 true");
            out.decode = "[1 0]";
            break;
        // No decode parameters are set, so the stream cannot refer to a separate globals segment
        // and has to be complete in itself.
        case Encoding::Jbig2: {
            auto data = encode_jbig2(rows, page.width, page.height);
            if (!data) return Error{data.error()};
            out.data = std::move(data).value();
            out.filter = "/JBIG2Decode";
            break;
        }
        default: return fail("not a 1-bit encoding");
    }
    if (!done) return Error{done.error()};
    return out;
}

}  // namespace

// The page may be grey or colour, as it is converted to what the encoding needs. quality matters
// only to the JPEG encodings.
Result<EncodedImage> encode_page(const omr::Image& page, Encoding encoding, int quality) {
    if (is_bilevel(encoding)) return encode_bilevel(page, encoding);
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
        // Colour JPEGs store chroma at half resolution both ways, while CMYK keeps all channels at
        // full resolution.
        const int subsampling = kind == Samples::Grey ? TJSAMP_GRAY : kind == Samples::Rgb ? TJSAMP_420 : TJSAMP_444;
        auto bytes = jpeg(samples.data(), page.width, page.height, format, subsampling, quality);
        if (!bytes) return Error{bytes.error()};
        out.data = std::move(bytes).value();
        out.filter = "/DCTDecode";
    } else if (encoding == Encoding::Raw) {
        // The filter stays empty, which write_image_pdf takes to mean an unfiltered stream.
        out.data.assign(samples.begin(), samples.end());
    } else {
        out.data = deflate(samples.data(), samples.size());
        out.filter = "/FlateDecode";
    }
    return out;
}

// Pages appear in the order of the vector and share one dpi, which sets only their printed size
// and never resamples pixels.
Status write_image_pdf(const std::string& path, const std::vector<EncodedImage>& pages, double dpi) {
    try {
        QPDF pdf;
        pdf.emptyPDF();
        QPDFPageDocumentHelper helper(pdf);
        for (const auto& img : pages) {
            // PDF lengths are in points, 72 to the inch: 1700 pixels at 200 dpi make 612 points,
            // or 8.5 inches.
            const double pw = img.width * 72.0 / dpi, ph = img.height * 72.0 / dpi;
            QPDFObjectHandle image = QPDFObjectHandle::newStream(&pdf);
            QPDFObjectHandle dict = image.getDict();
            dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
            dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
            dict.replaceKey("/Width", QPDFObjectHandle::newInteger(img.width));
            dict.replaceKey("/Height", QPDFObjectHandle::newInteger(img.height));
            dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName(img.colour_space));
            dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(img.bits_per_component));
            if (!img.decode.empty()) dict.replaceKey("/Decode", QPDFObjectHandle::parse(img.decode));
            // The bytes are handed over already encoded, with filter and parameters only
            // describing them. Null stands for an absent entry.
            image.replaceStreamData(img.data,
                                    img.filter.empty() ? QPDFObjectHandle::newNull() : QPDFObjectHandle::newName(img.filter),
                                    img.decode_parms.empty() ? QPDFObjectHandle::newNull()
                                                             : QPDFObjectHandle::parse(img.decode_parms));
            QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
            xobjects.replaceKey("/Im0", image);
            QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
            resources.replaceKey("/XObject", xobjects);
            // An image is drawn into a unit square, so the matrix scales it to the full page; q
            // and Q keep that scaling local.
            const std::string content = "q " + std::to_string(pw) + " 0 0 " + std::to_string(ph) + " 0 0 cm /Im0 Do Q\n";
            QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
            page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
            page.replaceKey("/MediaBox", QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(0, 0, pw, ph)));
            page.replaceKey("/Resources", resources);
            page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, content));
            helper.addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
        }
        QPDFWriter writer(pdf, path.c_str());
        // A fixed file ID instead of one generated per run, so that equal input can give equal
        // files.
        writer.setStaticID(true);
        // Together with the preserve mode below, this keeps qpdf from recompressing streams.
        // Otherwise the raw encodings would be deflated on writing and no longer be raw.
        writer.setCompressStreams(false);
        writer.setStreamDataMode(qpdf_s_preserve);
        writer.write();
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    return ok_status();
}

}  // namespace lumora::synth
