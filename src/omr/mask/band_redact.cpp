#include "omr/mask/band_redact.hpp"

#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <libdeflate.h>
#include <qpdf/Buffer.hh>

#include "omr/mask/band_cover.hpp"
#include "omr/pdf/content_draws.hpp"
#include "omr/pdf/image_stream.hpp"
#include "omr/pdf/image_white.hpp"
#include "omr/mask/jpeg_band.hpp"
#include "omr/mask/sample_band.hpp"

namespace lumora::omr {
namespace {

// Form XObjects drawn inside form XObjects this deep are refused (a cycle would never end).
constexpr int max_form_depth = 12;

std::vector<std::string> filter_names(QPDFObjectHandle dict) {
    std::vector<std::string> names;
    QPDFObjectHandle filter = dict.getKey("/Filter");
    if (filter.isName()) names.push_back(filter.getName());
    if (filter.isArray()) {
        for (auto& item : filter.aitems()) names.push_back(item.isName() ? item.getName() : "?");
    }
    return names;
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "" : ", ") + n.substr(n.rfind('/') + 1);
    return out;
}

struct CompressorCloser {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

Result<std::string> deflate(const std::string& data) {
    // Level 6: zlib's default, the size a PDF producer would write.
    std::unique_ptr<libdeflate_compressor, CompressorCloser> compressor(libdeflate_alloc_compressor(6));
    if (!compressor) return fail("out of memory");
    std::string out(libdeflate_zlib_compress_bound(compressor.get(), data.size()), '\0');
    const std::size_t size = libdeflate_zlib_compress(compressor.get(), data.data(), data.size(), out.data(), out.size());
    if (size == 0) return fail("cannot compress the image");
    out.resize(size);
    return out;
}

std::string stream_bytes(QPDFObjectHandle stream, qpdf_stream_decode_level_e level) {
    auto buffer = level == qpdf_dl_none ? stream.getRawStreamData() : stream.getStreamData(level);
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

// A copy of `image` with the band cleared, or nothing when no pixel of it is under the band.
Result<std::optional<QPDFObjectHandle>> cleared_image(QPDFObjectHandle image, const std::vector<Affine>& placements,
                                                      const Region& band, ImageRole role) {
    QPDFObjectHandle dict = image.getDict();
    QPDFObjectHandle w = dict.getKey("/Width"), h = dict.getKey("/Height");
    if (!w.isInteger() || !h.isInteger() || w.getIntValue() <= 0 || h.getIntValue() <= 0 ||
        w.getIntValue() > 1'000'000 || h.getIntValue() > 1'000'000) {
        return fail("image has no usable Width and Height");
    }
    const auto width = std::uint32_t(w.getIntValue()), height = std::uint32_t(h.getIntValue());
    const BandCover cover(placements, band, width, height);
    if (!cover.any()) return std::optional<QPDFObjectHandle>();

    auto format = image_white(dict, role);
    if (!format) return Error{format.error()};
    QPDFObjectHandle copy = image.copyStream();
    // Alternate versions of the picture would keep what the band hides.
    copy.getDict().removeKey("/Alternates");
    const auto filters = filter_names(dict);
    if (filters.size() == 1 && (filters[0] == "/DCTDecode" || filters[0] == "/DCT")) {
        if (format->bits != 8) return fail("JPEG image with " + std::to_string(format->bits) + " bits per component");
        std::vector<std::uint8_t> white(format->white.begin(), format->white.end());
        auto jpeg = clear_jpeg_band(stream_bytes(image, qpdf_dl_none), placements, band, white);
        if (!jpeg) return fail("JPEG: " + jpeg.error());
        copy.replaceStreamData(*jpeg, dict.getKey("/Filter"), dict.getKey("/DecodeParms"));
    } else {
        if (!decodable_filters(filters)) return fail("unsupported image filter(s): " + joined(filters));
        std::string samples;
        if (!filters.empty() && is_bilevel_filter(filters.back())) {
            // A fax or JBIG2 picture is cleared in its decoded rows and stored again with Flate.
            std::vector<std::uint8_t> rows;
            if (auto decoded = decode_image_stream(image, filters, width, height, 4 * std::size_t(width) * height, rows);
                !decoded) {
                return Error{decoded.error()};
            }
            samples.assign(rows.begin(), rows.end());
        } else {
            samples = stream_bytes(image, filters.empty() ? qpdf_dl_none : qpdf_dl_specialized);  // RunLength is "specialized"
        }
        if (auto cleared = clear_sample_band(samples, width, height, *format, cover); !cleared) {
            return Error{cleared.error()};
        }
        if (filters.empty()) {
            copy.replaceStreamData(samples, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
        } else {
            auto packed = deflate(samples);
            if (!packed) return Error{packed.error()};
            copy.replaceStreamData(*packed, QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());
        }
    }

    // The masks that shape the image lie under the band as well.
    const std::pair<const char*, ImageRole> masks[] = {{"/SMask", ImageRole::SoftMask}, {"/Mask", ImageRole::StencilMask}};
    for (const auto& [key, mask_role] : masks) {
        QPDFObjectHandle mask = dict.getKey(key);
        if (!mask.isStream()) continue;
        auto cleared = cleared_image(mask, placements, band, mask_role);
        if (!cleared) return fail(std::string(key + 1) + ": " + cleared.error());
        if (*cleared) copy.getDict().replaceKey(key, **cleared);
    }
    return std::optional<QPDFObjectHandle>(copy);
}

// Clears the band in the images `content` draws, replacing them in `resources` (a direct
// dictionary this call may edit). `outer` places the content's space on the page, once per time
// the content is drawn. `changed` is set when `resources` was edited.
Status redact_content(QPDFObjectHandle content, QPDFObjectHandle resources, const std::vector<Affine>& outer,
                      const Region& band, int depth, bool& changed) {
    const ContentDraws draws = list_content_draws(content);
    for (const auto& local : draws.inline_images) {
        for (const auto& o : outer) {
            if (BandCover({o.after(local)}, band, 1, 1).any()) {
                return fail("an inline image lies under the band and cannot be cleared");
            }
        }
    }
    // Placements per name: an XObject drawn several times is cleared wherever it meets the band.
    std::map<std::string, std::vector<Affine>> placements;
    for (const auto& draw : draws.xobjects) {
        for (const auto& o : outer) placements[draw.name].push_back(o.after(draw.ctm));
    }
    QPDFObjectHandle xobjects = resources.isDictionary() ? resources.getKey("/XObject") : QPDFObjectHandle::newNull();
    if (placements.empty() || !xobjects.isDictionary()) return ok_status();
    QPDFObjectHandle edited;  // this content's own copy of its XObject dictionary, made on first change
    const auto replace = [&](const std::string& name, QPDFObjectHandle object) {
        if (!edited.isInitialized()) {
            edited = xobjects.shallowCopy();
            resources.replaceKey("/XObject", edited);
        }
        edited.replaceKey(name, object);
        changed = true;
    };

    for (const auto& [name, where] : placements) {
        QPDFObjectHandle xobject = xobjects.getKey(name);
        if (!xobject.isStream()) continue;  // a name that draws nothing
        QPDFObjectHandle subtype = xobject.getDict().getKey("/Subtype");
        if (subtype.isName() && subtype.getName() == "/Image") {
            auto cleared = cleared_image(xobject, where, band, ImageRole::Picture);
            if (!cleared) return fail("image " + name + ": " + cleared.error());
            if (*cleared) replace(name, **cleared);
        } else if (subtype.isName() && subtype.getName() == "/Form") {
            if (depth >= max_form_depth) return fail("form " + name + ": form XObjects nest too deeply");
            Affine matrix;
            QPDFObjectHandle m = xobject.getDict().getKey("/Matrix");
            if (m.isArray() && m.getArrayNItems() == 6) {
                double v[6];
                bool numbers = true;
                for (int i = 0; i < 6; ++i) {
                    numbers = numbers && m.getArrayItem(i).isNumber();
                    v[i] = numbers ? m.getArrayItem(i).getNumericValue() : 0;
                }
                if (numbers) matrix = {v[0], v[1], v[2], v[3], v[4], v[5]};
            }
            std::vector<Affine> inner;
            for (const auto& p : where) inner.push_back(p.after(matrix));
            // A form without resources of its own uses those of the page.
            QPDFObjectHandle own = xobject.getDict().getKey("/Resources");
            QPDFObjectHandle form_resources = (own.isDictionary() ? own : resources).shallowCopy();
            bool form_changed = false;
            if (auto done = redact_content(xobject, form_resources, inner, band, depth + 1, form_changed); !done) {
                return fail("form " + name + ": " + done.error());
            }
            if (form_changed) {
                QPDFObjectHandle copy = xobject.copyStream();
                copy.getDict().replaceKey("/Resources", form_resources);
                replace(name, copy);
            }
        }
    }
    return ok_status();
}

}  // namespace

Status redact_band_images(QPDFObjectHandle page, QPDFObjectHandle resources, const Region& band) {
    try {
        bool changed = false;
        return redact_content(page.getKey("/Contents"), resources, {Affine{}}, band, 0, changed);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

}  // namespace lumora::omr
