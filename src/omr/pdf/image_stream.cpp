/*
 * Decodes an image stream in up to two stages: qpdf undoes the general filters into a size-limited
 * buffer, then a closing CCITT or JBIG2 codec, if the list has one, turns that buffer into rows.
 * decode_image_stream checks the filter list before anything else, because the later steps rely on
 * a 1-bit codec standing only at the end. Without such a codec, general_decode writes straight
 * into the caller's buffer.
 */
#include "omr/pdf/image_stream.hpp"

#include <exception>

#include <qpdf/Pl_Function.hh>
#include <qpdf/QPDF.hh>

#include "omr/pdf/ccitt_decode.hpp"
#include "omr/pdf/jbig2_decode.hpp"

namespace lumora::omr {
namespace {

// Thrown from the collecting pipeline when the decoded data outgrows its limit.
struct TooLarge {};

bool is_ccitt(const std::string& name) { return name == "/CCITTFaxDecode" || name == "/CCF"; }

// The /DecodeParms entry of filter `index`: an array holds one per filter, a dictionary belongs to
// a lone filter.
QPDFObjectHandle decode_parms(QPDFObjectHandle dict, std::size_t index, std::size_t count) {
    QPDFObjectHandle parms = dict.getKey("/DecodeParms");
    // A list shorter than the filter list gives null, which is read as no parameters.
    if (parms.isArray()) return int(index) < parms.getArrayNItems() ? parms.getArrayItem(int(index)) : QPDFObjectHandle::newNull();
    // Beside several filters a lone dictionary cannot be matched to one of them, so it is left
    // out.
    return count == 1 ? parms : QPDFObjectHandle::newNull();
}

// Stream bytes decoded by qpdf through its general filters, stopping at `limit` bytes.
Status general_decode(QPDFObjectHandle stream, std::size_t limit, std::vector<std::uint8_t>& out) {
    out.clear();
    // Set before the throw, which passes through qpdf: the cause is still known if the call
    // returns normally or a different exception comes out.
    bool too_large = false;
    try {
        Pl_Function collect("image samples", nullptr, [&](unsigned char const* data, size_t len) {
            // Tested before the insert, so `out` never grows past the limit: with a limit of 100
            // and 90 bytes held, a piece of 10 is taken and one of 11 stops the decode.
            if (out.size() + len > limit) {
                too_large = true;
                throw TooLarge{};
            }
            out.insert(out.end(), data, data + len);
        });
        // "Specialized" adds RunLength to the general filters; JPEG stays out (it is "all").
        bool filtered = false;
        const bool decoded = stream.pipeStreamData(&collect, &filtered, 0, qpdf_dl_specialized, true);
        if (too_large) return fail("decoded data exceeds " + std::to_string(limit) + " bytes");
        // Tested before `decoded`: when qpdf cannot apply the filters it passes the bytes on still
        // coded, so `out` would not hold samples.
        if (!filtered) return fail("the stream's filters cannot be undone");
        if (!decoded) return fail("the stream's data is damaged");
    } catch (const TooLarge&) {
        return fail("decoded data exceeds " + std::to_string(limit) + " bytes");
    } catch (const std::exception& e) {
        if (too_large) return fail("decoded data exceeds " + std::to_string(limit) + " bytes");
        return fail(e.what());
    }
    return ok_status();
}

// Starts from the defaults and replaces only entries of the expected type: a missing /Columns, or
// one that is not an integer, stays 1728.
CcittParams ccitt_params(QPDFObjectHandle parms) {
    CcittParams p;
    if (!parms.isDictionary()) return p;
    const auto integer = [&](const char* key, std::int64_t fallback) {
        QPDFObjectHandle v = parms.getKey(key);
        return v.isInteger() ? v.getIntValue() : fallback;
    };
    const auto boolean = [&](const char* key, bool fallback) {
        QPDFObjectHandle v = parms.getKey(key);
        return v.isBool() ? v.getBoolValue() : fallback;
    };
    p.k = integer("/K", p.k);
    p.end_of_line = boolean("/EndOfLine", p.end_of_line);
    p.encoded_byte_align = boolean("/EncodedByteAlign", p.encoded_byte_align);
    p.black_is_1 = boolean("/BlackIs1", p.black_is_1);
    p.columns = integer("/Columns", p.columns);
    p.rows = integer("/Rows", p.rows);
    return p;
}

}  // namespace

bool is_general_filter(const std::string& name) {
    return name == "/FlateDecode" || name == "/Fl" || name == "/LZWDecode" || name == "/LZW" ||
           name == "/ASCII85Decode" || name == "/A85" || name == "/ASCIIHexDecode" || name == "/AHx" ||
           name == "/RunLengthDecode" || name == "/RL";
}

bool is_bilevel_filter(const std::string& name) { return is_ccitt(name) || name == "/JBIG2Decode"; }

bool decodable_filters(const std::vector<std::string>& names) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        const bool last = i + 1 == names.size();
        // Flate followed by CCITT passes, CCITT followed by Flate does not. An empty list passes
        // too: the stream then holds plain samples.
        if (!is_general_filter(names[i]) && !(last && is_bilevel_filter(names[i]))) return false;
    }
    return true;
}

Status decode_image_stream(QPDFObjectHandle stream, const std::vector<std::string>& names, std::uint32_t width,
                           std::uint32_t height, std::size_t limit, std::vector<std::uint8_t>& out) {
    if (!decodable_filters(names)) return fail(ErrorKind::UnsupportedImage, "unsupported filter list");
    QPDFObjectHandle dict = stream.getDict();
    const bool bilevel = !names.empty() && is_bilevel_filter(names.back());
    // qpdf follows the stream's own /Filter here, while `names` only chose this path, so the
    // caller must pass that same list.
    if (!bilevel) return general_decode(stream, limit, out);

    // The general filters before the codec are undone on a copy of the stream that lists only them.
    std::vector<std::uint8_t> coded;
    // Both the number of filters before the codec and the codec's own index. `names` is not empty
    // here, so the subtraction cannot wrap.
    const std::size_t general = names.size() - 1;
    try {
        if (general == 0) {
            auto raw = stream.getRawStreamData();
            coded.assign(raw->getBuffer(), raw->getBuffer() + raw->getSize());
        } else {
            QPDFObjectHandle filters = QPDFObjectHandle::newArray(), parms = QPDFObjectHandle::newArray();
            for (std::size_t i = 0; i < general; ++i) {
                filters.appendItem(QPDFObjectHandle::newName(names[i]));
                // The count passed is that of the whole list, not `general`: with Flate then
                // CCITT, a lone dictionary would otherwise be taken for Flate's.
                parms.appendItem(decode_parms(dict, i, names.size()));
            }
            // The shortened filter list goes on the copy, so the caller's stream keeps its own
            // /Filter and /DecodeParms. The copy is given the raw bytes, still coded by every
            // filter, and general_decode then stops just before the codec.
            QPDFObjectHandle prefix = stream.copyStream();
            auto raw = stream.getRawStreamData();
            prefix.replaceStreamData(raw, filters, parms);
            if (auto done = general_decode(prefix, limit, coded); !done) return done;
        }
    } catch (const std::exception& e) {
        return fail(e.what());
    }

    QPDFObjectHandle parms = decode_parms(dict, general, names.size());
    if (is_ccitt(names.back())) {
        if (auto done = decode_ccitt(coded.data(), coded.size(), ccitt_params(parms), width, height, out); !done) {
            // A variant libtiff has no codec for is unsupported, not damaged: its text says so alone.
            if (done.error_kind() == ErrorKind::UnsupportedImage) return done;
            return fail("CCITT: " + done.error());
        }
        return ok_status();
    }
    std::string globals;
    // qpdf's hasKey is false for a null value, so a null entry counts as no globals, while any
    // other value that is not a stream fails.
    if (parms.isDictionary() && parms.hasKey("/JBIG2Globals")) {
        QPDFObjectHandle g = parms.getKey("/JBIG2Globals");
        if (!g.isStream()) return fail("JBIG2: JBIG2Globals is not a stream");
        std::vector<std::uint8_t> bytes;
        // The globals are an ordinary stream with filters of their own, so they are decoded
        // separately, under the same limit.
        if (auto done = general_decode(g, limit, bytes); !done) return fail("JBIG2: JBIG2Globals: " + done.error());
        globals.assign(bytes.begin(), bytes.end());
    }
    if (auto done = decode_jbig2(coded.data(), coded.size(), globals, width, height, out); !done) {
        return fail("JBIG2: " + done.error());
    }
    return ok_status();
}

}  // namespace lumora::omr
