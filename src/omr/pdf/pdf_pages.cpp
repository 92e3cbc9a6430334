#include "omr/pdf/pdf_pages.hpp"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <qpdf/Pl_Function.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFSystemError.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <zlib.h>

#include "omr/image/image_codec.hpp"
#include "omr/image/image_convert.hpp"
#include "omr/pdf/image_stream.hpp"

namespace lumora::omr {
namespace {

// What the page's image dictionary says about one image XObject.
struct ImageEntry {
    mutable QPDFObjectHandle stream;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::optional<std::string> colour_space;  // name without the slash
    std::optional<std::int64_t> bits_per_component;
    std::vector<std::string> filters;  // names without the slash
    bool image_mask = false;           // a stencil mask: 1 bit per pixel, no colour space
    bool decode_inverted = false;      // /Decode starts [1 0]: sample values read the other way round
};

std::string without_slash(const std::string& name) { return name.empty() || name[0] != '/' ? name : name.substr(1); }

// How the sample-buffer messages name the declared colour space.
std::string colour_space_text(const std::optional<std::string>& cs) {
    return cs ? "Some(\"" + *cs + "\")" : "None";
}

// Thrown inside the image walk for a dictionary of the wrong shape; caught at its end.
struct ShapeError {
    std::string what;
};

QPDFObjectHandle resolved_dictionary(QPDFObjectHandle holder, const char* key) {
    if (!holder.hasKey(key)) throw ShapeError{std::string("missing ") + key + " entry"};
    QPDFObjectHandle value = holder.getKey(key);
    if (!value.isDictionary()) throw ShapeError{std::string(key) + " entry is not a dictionary"};
    return value;
}

ImageEntry read_image_entry(const std::string& key, QPDFObjectHandle stream) {
    QPDFObjectHandle dict = stream.getDict();
    ImageEntry entry;
    entry.stream = stream;
    const auto integer = [&](const char* name) {
        QPDFObjectHandle v = dict.getKey(name);
        if (!v.isInteger()) throw ShapeError{"image " + key + " has no integer " + name};
        return v.getIntValue();
    };
    entry.width = integer("/Width");
    entry.height = integer("/Height");
    if (entry.width < 0 || entry.height < 0) throw ShapeError{"image " + key + " has a negative size"};
    QPDFObjectHandle cs = dict.getKey("/ColorSpace");
    if (cs.isName()) entry.colour_space = without_slash(cs.getName());
    else if (cs.isArray() && cs.getArrayNItems() > 0 && cs.getArrayItem(0).isName()) {
        entry.colour_space = without_slash(cs.getArrayItem(0).getName());
    }
    if (dict.hasKey("/BitsPerComponent")) entry.bits_per_component = integer("/BitsPerComponent");
    QPDFObjectHandle mask = dict.getKey("/ImageMask");
    entry.image_mask = mask.isBool() && mask.getBoolValue();
    QPDFObjectHandle decode = dict.getKey("/Decode");
    if (decode.isArray() && decode.getArrayNItems() >= 2 && decode.getArrayItem(0).isNumber() &&
        decode.getArrayItem(1).isNumber()) {
        entry.decode_inverted = decode.getArrayItem(0).getNumericValue() > decode.getArrayItem(1).getNumericValue();
    }
    QPDFObjectHandle filter = dict.getKey("/Filter");
    if (filter.isName()) {
        entry.filters.push_back(without_slash(filter.getName()));
    } else if (filter.isArray()) {
        for (int i = 0; i < filter.getArrayNItems(); ++i) {
            QPDFObjectHandle item = filter.getArrayItem(i);
            if (!item.isName()) throw ShapeError{"image " + key + " has a filter that is not a name"};
            entry.filters.push_back(without_slash(item.getName()));
        }
    } else if (!filter.isNull()) {
        throw ShapeError{"image " + key + " has a /Filter that is neither a name nor an array"};
    }
    return entry;
}

// The first page's own images, in the order of its XObject dictionary (qpdf keeps dictionary
// entries ordered by name).
std::vector<ImageEntry> first_page_images(QPDFObjectHandle page) {
    std::vector<ImageEntry> images;
    QPDFObjectHandle resources = resolved_dictionary(page, "/Resources");
    QPDFObjectHandle xobjects = resolved_dictionary(resources, "/XObject");
    for (auto [key, value] : xobjects.ditems()) {
        if (!value.isIndirect() || !value.isStream()) throw ShapeError{"XObject " + key + " is not a reference to a stream"};
        QPDFObjectHandle subtype = value.getDict().getKey("/Subtype");
        if (!subtype.isName() || subtype.getName() != "/Image") continue;
        images.push_back(read_image_entry(key, value));
    }
    return images;
}

bool has_filter(const ImageEntry& image, const char* name) {
    for (const auto& f : image.filters) {
        if (f == name) return true;
    }
    return false;
}

// Inflates a zlib stream into `out`, refusing to grow past `limit` bytes.
Status inflate_zlib(const unsigned char* data, std::size_t size, std::size_t limit, std::vector<std::uint8_t>& out) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return fail("cannot start the inflater");
    // A buffer handed in with room (the previous page's) is used whole rather than grown step by step.
    out.resize(std::min<std::size_t>(limit, std::max<std::size_t>({size * 4, 1 << 16, out.capacity()})));
    z.next_in = const_cast<unsigned char*>(data);
    z.avail_in = static_cast<uInt>(size);
    std::size_t produced = 0;
    int rc = Z_OK;
    while (true) {
        if (produced == out.size()) {
            if (out.size() >= limit) {
                // More data than any supported pixel layout could need: a decompression bomb.
                unsigned char probe = 0;
                z.next_out = &probe;
                z.avail_out = 1;
                rc = inflate(&z, Z_NO_FLUSH);
                if (rc == Z_STREAM_END && z.avail_out == 1) break;
                inflateEnd(&z);
                return fail("inflated data exceeds " + std::to_string(limit) + " bytes");
            }
            out.resize(std::min(limit, out.size() * 2));
        }
        z.next_out = out.data() + produced;
        z.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size() - produced, 1u << 30));
        const std::size_t before = z.avail_out;
        rc = inflate(&z, Z_NO_FLUSH);
        produced += before - z.avail_out;
        if (rc == Z_STREAM_END) break;
        if (rc != Z_OK) {
            std::string message = z.msg ? z.msg : (rc == Z_BUF_ERROR ? "unexpected end of stream" : "inflate error");
            inflateEnd(&z);
            return fail(message);
        }
    }
    inflateEnd(&z);
    out.resize(produced);
    return ok_status();
}

// The grey levels of a 1-bit image's two sample values, or why it has none: grey spaces read 0 as
// black, a stencil mask paints (black) where the sample is 0, separations ink where it is 1, an
// Indexed space looks both up in its palette; /Decode [1 0] swaps the two.
Result<std::pair<std::uint8_t, std::uint8_t>> bilevel_levels(const ImageEntry& image) {
    std::uint8_t level0 = 0, level1 = 255;
    const std::string cs = image.colour_space.value_or("");
    QPDFObjectHandle space = image.stream.getDict().getKey("/ColorSpace");
    if (image.image_mask || cs.empty() || cs == "DeviceGray" || cs == "CalGray" || cs == "G") {
        // the defaults
    } else if (cs == "ICCBased" && space.isArray() && space.getArrayNItems() > 1 && space.getArrayItem(1).isStream() &&
               space.getArrayItem(1).getDict().getKey("/N").isInteger() &&
               space.getArrayItem(1).getDict().getKey("/N").getIntValue() == 1) {
        // a grey profile
    } else if (cs == "Separation") {
        std::swap(level0, level1);
    } else if ((cs == "Indexed" || cs == "I") && space.isArray() && space.getArrayNItems() >= 4) {
        QPDFObjectHandle base = space.getArrayItem(1), lookup = space.getArrayItem(3);
        if (base.isArray() && base.getArrayNItems() > 0) base = base.getArrayItem(0);
        const std::string base_name = base.isName() ? base.getName() : "";
        const int n = base_name == "/DeviceGray" || base_name == "/CalGray" ? 1
                      : base_name == "/DeviceRGB" || base_name == "/CalRGB" ? 3 : 0;
        std::string table;
        if (lookup.isString()) table = lookup.getStringValue();
        else if (lookup.isStream()) {
            auto data = lookup.getStreamData(qpdf_dl_generalized);
            table.assign(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
        }
        if (n == 0 || table.size() < std::size_t(2 * n)) {
            return fail(ErrorKind::UnsupportedImage, "unsupported 1-bit image with colour space " + colour_space_text(image.colour_space));
        }
        const auto grey = [&](int index) {
            const auto* c = reinterpret_cast<const std::uint8_t*>(table.data()) + index * n;
            return n == 1 ? c[0] : bt709_luma(c[0], c[1], c[2]);
        };
        level0 = grey(0);
        level1 = grey(1);
    } else {
        return fail(ErrorKind::UnsupportedImage, "unsupported 1-bit image with colour space " + colour_space_text(image.colour_space));
    }
    if (image.decode_inverted) std::swap(level0, level1);
    return std::pair{level0, level1};
}

// 1-bit samples (rows padded to whole bytes) to the grey page: 0 and 255 for a black-and-white scan,
// then softened by a 3 × 3 mean.
Status bilevel_to_image(const ImageEntry& image, const std::vector<std::uint8_t>& samples, Image& out) {
    const std::size_t stride = (std::size_t(image.width) + 7) / 8;
    const std::size_t needed = stride * std::size_t(image.height);
    if (needed == 0 || samples.size() < needed) {
        return fail(ErrorKind::DamagedImage, "embedded image sample buffer (" + std::to_string(samples.size()) + " bytes) is too short for " +
                    std::to_string(image.width) + "x" + std::to_string(image.height) + " pixels of 1 bit");
    }
    auto levels = bilevel_levels(image);
    if (!levels) return levels.failure();
    bilevel_to_grey(samples.data(), stride, std::uint32_t(image.width), std::uint32_t(image.height), levels->first,
                    levels->second, out);
    // A grey scanner's page shows print and marks with a grey edge of about a pixel; the readers'
    // tests that look for a printed ring at a few points (orientation, confirmation) rely on it, and
    // on a thresholded page a thin ring broken by the threshold is missed. The 3 × 3 mean gives the
    // edge back and keeps what the fill ratios count: the mean ink of every area, and as dark
    // (below grey 140) exactly the pixels with a black majority around them.
    thread_local std::vector<std::uint16_t> scratch;
    box_blur_3x3(out, scratch);
    return ok_status();
}

// Turns unfiltered samples into the page image: 1-bit samples by their levels, 8-bit samples by
// their count per pixel.
Status samples_to_image(const ImageEntry& image, std::vector<std::uint8_t>&& samples, Image& out) {
    const std::int64_t bits = image.bits_per_component.value_or(image.image_mask ? 1 : 8);
    if (bits == 1) return bilevel_to_image(image, samples, out);
    if (bits != 8) return fail(ErrorKind::UnsupportedImage, "unsupported bits-per-component: " + std::to_string(bits));
    const std::uint64_t n = samples.size();
    const std::uint64_t p = std::uint64_t(image.width) * std::uint64_t(image.height);
    if (p == 0 || n % p != 0) {
        return fail(ErrorKind::DamagedImage, "embedded image sample buffer (" + std::to_string(n) + " bytes) does not divide into " +
                    std::to_string(image.width) + "x" + std::to_string(image.height) + " pixels (colour space " +
                    colour_space_text(image.colour_space) + "); predictors or packed samples are not supported");
    }
    const std::uint64_t k = n / p;
    out.width = static_cast<std::uint32_t>(image.width);
    out.height = static_cast<std::uint32_t>(image.height);
    if (k == 1 || k == 3) {
        out.channels = static_cast<std::uint32_t>(k);
        out.pixels = std::move(samples);
        return ok_status();
    }
    if (k == 4) {
        out.channels = 3;
        out.pixels.resize(p * 3);
        cmyk_to_rgb(samples.data(), p, out.pixels.data());
        return ok_status();
    }
    return fail(ErrorKind::UnsupportedImage, "unsupported embedded image with " + std::to_string(k) + " channels (colour space " +
                colour_space_text(image.colour_space) + ")");
}

// Whether a lone FlateDecode has a predictor in its parameters (qpdf undoes those).
bool predicted(const ImageEntry& image) {
    QPDFObjectHandle parms = image.stream.getDict().getKey("/DecodeParms");
    if (parms.isArray() && parms.getArrayNItems() == 1) parms = parms.getArrayItem(0);
    if (!parms.isDictionary()) return false;
    QPDFObjectHandle predictor = parms.getKey("/Predictor");
    return predictor.isInteger() && predictor.getIntValue() > 1;
}

Status decode_entry(const ImageEntry& image, Image& out) {
    const bool dct = has_filter(image, "DCTDecode");
    std::vector<std::string> names;  // with the slash, as the filter chain expects them
    for (const auto& f : image.filters) names.push_back("/" + f);
    if (!dct && !decodable_filters(names)) {
        std::string joined;
        for (const auto& f : image.filters) joined += (joined.empty() ? "" : ", ") + f;
        return fail(ErrorKind::UnsupportedImage, "unsupported embedded image filter(s): " + joined);
    }
    if (!dct) {
        if (auto limit = check_pixel_limit(std::uint64_t(image.width), std::uint64_t(image.height)); !limit) {
            return fail("embedded " + limit.error());
        }
    }
    // Four samples per pixel is the most any supported layout uses.
    const std::size_t limit = std::max<std::uint64_t>(4 * std::uint64_t(image.width) * std::uint64_t(image.height), 1);
    // The samples go into the output's own buffer, which usually has room from an earlier page.
    const bool lone_flate = image.filters.size() == 1 && image.filters[0] == "FlateDecode" && !predicted(image);
    if (!dct && !lone_flate && !image.filters.empty()) {
        // Filter chains (general filters in order, perhaps ending in a 1-bit codec) go through qpdf
        // and the codecs; a lone FlateDecode, by far the most common, keeps the direct path below.
        std::vector<std::uint8_t> samples = std::move(out.pixels);
        try {
            auto decoded = decode_image_stream(image.stream, names, std::uint32_t(image.width), std::uint32_t(image.height),
                                               limit, samples);
            if (!decoded) {
                if (decoded.error_kind() == ErrorKind::UnsupportedImage) return decoded;
                return fail(ErrorKind::DamagedImage, "failed to decode embedded image stream: " + decoded.error());
            }
        } catch (const std::exception& e) {
            return fail(ErrorKind::DamagedImage, "failed to decode embedded image stream: " + std::string(e.what()));
        }
        return samples_to_image(image, std::move(samples), out);
    }
    // The stream's bytes as stored, into a buffer this thread keeps from page to page (a fresh
    // buffer per page would be written to fresh memory).
    thread_local std::vector<std::uint8_t> raw;
    raw.clear();
    try {
        Pl_Function collect("page image stream", nullptr, [](unsigned char const* data, size_t len) {
            raw.insert(raw.end(), data, data + len);
        });
        if (!image.stream.pipeStreamData(&collect, nullptr, 0, qpdf_dl_none, true)) {
            return fail(ErrorKind::DamagedImage, "failed reading images on first page: the image stream's data cannot be read");
        }
    } catch (const std::exception& e) {
        return fail(ErrorKind::NoPageImage, "failed reading images on first page: " + std::string(e.what()));
    }
    if (dct) {
        auto decoded = decode_image(raw.data(), raw.size(), out);
        if (!decoded) return fail(ErrorKind::DamagedImage, "failed to decode embedded JPEG: " + decoded.error());
        return ok_status();
    }
    std::vector<std::uint8_t> samples = std::move(out.pixels);
    if (lone_flate) {
        auto inflated = inflate_zlib(raw.data(), raw.size(), limit, samples);
        if (!inflated) return fail(ErrorKind::DamagedImage, "failed to inflate embedded image stream: " + inflated.error());
    } else {
        samples.assign(raw.begin(), raw.end());
    }
    return samples_to_image(image, std::move(samples), out);
}

// Files up to this size are read whole before parsing: qpdf reads a file a few kilobytes at a time,
// seeking before every read, which costs some three hundred system calls for a one-page scan.
// Larger files (booklets of many pages, of which only the first is read) keep those small reads.
constexpr std::uintmax_t kReadWholeUpTo = 16u << 20;

// Opens a PDF quietly: qpdf's warnings about damaged files must not reach standard error. `bytes`
// holds the file when it was read whole and must outlive `pdf`.
void open_pdf(QPDF& pdf, const std::string& path, std::string& bytes) {
    pdf.setSuppressWarnings(true);
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (!error && size > 0 && size <= kReadWholeUpTo) {
        std::ifstream in(path, std::ios::binary);
        bytes.resize(size);
        const bool whole = in.read(bytes.data(), std::streamsize(size)) && in.peek() == std::ifstream::traits_type::eof();
        if (whole) {
            pdf.processMemoryFile(path.c_str(), bytes.data(), bytes.size());
            return;
        }
    }
    // Unreadable here, grown meanwhile, or large: qpdf opens it itself (and words any error).
    pdf.processFile(path.c_str());
}

// The kind of a failure to open a PDF, from what qpdf threw.
ErrorKind open_failure_kind(const std::exception& e) {
    if (const auto* refused = dynamic_cast<const QPDFExc*>(&e); refused && refused->getErrorCode() == qpdf_e_password) {
        return ErrorKind::PasswordProtected;
    }
    if (const auto* system = dynamic_cast<const QPDFSystemError*>(&e)) {
        if (system->getErrno() == ENOENT) return ErrorKind::FileNotFound;
        if (system->getErrno() == EACCES || system->getErrno() == EPERM) return ErrorKind::PermissionDenied;
    }
    return ErrorKind::UnreadablePdf;
}

}  // namespace

Status extract_page_image(const std::string& path, Image& out) {
    std::string bytes;
    QPDF pdf;
    std::vector<QPDFPageObjectHelper> pages;
    try {
        open_pdf(pdf, path, bytes);
        pages = QPDFPageDocumentHelper(pdf).getAllPages();
    } catch (const std::exception& e) {
        return fail(open_failure_kind(e), "failed to load pdf: " + std::string(e.what()));
    }
    if (pages.empty()) return fail(ErrorKind::NoPages, "pdf has no pages");
    std::vector<ImageEntry> images;
    try {
        images = first_page_images(pages.front().getObjectHandle());
    } catch (const ShapeError& e) {
        return fail(ErrorKind::NoPageImage, "failed reading images on first page: " + e.what);
    } catch (const std::exception& e) {
        return fail(ErrorKind::NoPageImage, "failed reading images on first page: " + std::string(e.what()));
    }
    if (images.empty()) return fail(ErrorKind::NoPageImage, "no embedded image found on first page");
    return decode_entry(images.front(), out);
}

Result<Image> extract_page_image(const std::string& path) {
    Image image;
    if (auto status = extract_page_image(path, image); !status) return status.failure();
    return image;
}

Result<std::uint64_t> count_pdf_pages(const std::string& path) {
    try {
        std::string bytes;
        QPDF pdf;
        open_pdf(pdf, path, bytes);
        return static_cast<std::uint64_t>(QPDFPageDocumentHelper(pdf).getAllPages().size());
    } catch (const std::exception& e) {
        return fail(open_failure_kind(e), "failed to load pdf: " + std::string(e.what()));
    }
}

}  // namespace lumora::omr
