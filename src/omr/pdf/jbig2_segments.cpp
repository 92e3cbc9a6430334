#include "omr/pdf/jbig2_segments.hpp"

#include <algorithm>
#include <string>

namespace lumora::omr {
namespace {

// Segment types (7.3 of the JBIG2 standard) whose data sets the decoding work.
bool is_symbol_dictionary(unsigned type) { return type == 0; }
bool is_text_region(unsigned type) { return type == 4 || type == 6 || type == 7; }
bool is_halftone_region(unsigned type) { return type == 20 || type == 22 || type == 23; }
bool is_generic_region(unsigned type) { return type == 36 || type == 38 || type == 39; }
bool is_refinement_region(unsigned type) { return type == 40 || type == 42 || type == 43; }
bool has_region_info(unsigned type) {
    return is_text_region(type) || is_halftone_region(type) || is_generic_region(type) || is_refinement_region(type);
}

struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;

    // Skipping optional fields may step past the end: nothing is read from there.
    bool has(std::size_t n) const { return at <= size && size - at >= n; }
    std::uint32_t u8() { return data[at++]; }
    std::uint32_t u16() {
        const std::uint32_t v = (std::uint32_t(data[at]) << 8) | data[at + 1];
        at += 2;
        return v;
    }
    std::uint32_t u32() {
        const std::uint32_t v = (std::uint32_t(data[at]) << 24) | (std::uint32_t(data[at + 1]) << 16) |
                                (std::uint32_t(data[at + 2]) << 8) | data[at + 3];
        at += 4;
        return v;
    }
};

// Where a generic region of unknown length ends (7.2.7): after the end marker its coding uses
// (0xFF 0xAC for arithmetic coding, 0x00 0x00 for MMR) and the four-byte row count.
std::size_t end_of_unknown_length(const Reader& r, std::size_t start) {
    if (r.size - start < 18) return r.size;
    const bool mmr = r.data[start + 17] & 1;
    const std::uint8_t first = mmr ? 0x00 : 0xFF, second = mmr ? 0x00 : 0xAC;
    for (std::size_t i = start + 18; i + 6 <= r.size; ++i) {
        if (r.data[i] == first && r.data[i + 1] == second) return i + 6;
    }
    return r.size;
}

// The count one segment's data claims against the budget it may have, or "" when it is fine.
std::string check_data(unsigned type, Reader d, std::uint64_t width, std::uint64_t height) {
    const std::uint64_t page = width * height;
    // A generous share of the page: a symbol or an instance covers many pixels on any real scan
    // (an answer sheet at 300 dpi has a few thousand), and a floor keeps tiny images decodable.
    const std::uint64_t budget = page / 64 + 256;
    std::uint64_t region = page;
    if (has_region_info(type)) {
        if (!d.has(17)) return "";
        const std::uint32_t w = d.u32(), h = d.u32();
        d.at += 9;  // x, y, combination operator
        if (w > width || h > height) {
            return "a region of " + std::to_string(w) + "x" + std::to_string(h) + " pixels on a page of " +
                   std::to_string(width) + "x" + std::to_string(height);
        }
        region = std::uint64_t(w) * h;
    }
    if (is_text_region(type)) {
        if (!d.has(2)) return "";
        const std::uint32_t flags = d.u16();
        const bool huffman = flags & 1, refine = flags & 2, refine_template = flags & 0x8000;
        if (huffman) d.at += 2;
        if (refine && !refine_template) d.at += 4;
        if (!d.has(4)) return "";
        const std::uint32_t instances = d.u32();
        if (instances > region / 64 + 256) {
            return "a text region of " + std::to_string(region) + " pixels claiming " + std::to_string(instances) +
                   " symbol instances";
        }
    } else if (is_symbol_dictionary(type)) {
        if (!d.has(2)) return "";
        const std::uint32_t flags = d.u16();
        const bool huffman = flags & 1, aggregate = flags & 2, refine_template = flags & 0x1000;
        const unsigned generic_template = (flags >> 10) & 3;
        if (!huffman) d.at += generic_template == 0 ? 8 : 2;
        if (aggregate && !refine_template) d.at += 4;
        if (!d.has(8)) return "";
        const std::uint32_t exported = d.u32(), fresh = d.u32();
        if (fresh > budget || exported > 2 * budget) {
            return "a symbol dictionary claiming " + std::to_string(fresh) + " new and " + std::to_string(exported) +
                   " exported symbols";
        }
    } else if (is_halftone_region(type)) {
        if (!d.has(9)) return "";
        d.at += 1;  // flags
        const std::uint64_t cells = std::uint64_t(d.u32()) * d.u32();
        if (cells > region / 4 + 256) {
            return "a halftone region of " + std::to_string(region) + " pixels claiming " + std::to_string(cells) +
                   " grid cells";
        }
    }
    return "";
}

}  // namespace

Status check_jbig2_segments(const std::uint8_t* data, std::size_t size, std::uint32_t width, std::uint32_t height) {
    Reader r{data, size};
    while (r.has(6)) {
        const std::uint32_t number = r.u32();
        const std::uint32_t flags = r.u8();
        const unsigned type = flags & 0x3f;
        // Referred-to segments (7.2.4): a count in the top three bits, or a long form for more than four.
        std::uint32_t referred = r.data[r.at] >> 5;
        if (referred == 7) {
            if (!r.has(4)) break;
            referred = r.u32() & 0x1fffffff;
            const std::size_t retention = (std::size_t(referred) + 8) / 8;
            if (!r.has(retention)) break;
            r.at += retention;
        } else {
            r.at += 1;
        }
        const std::size_t number_size = number <= 256 ? 1 : number <= 65536 ? 2 : 4;
        const std::size_t page_size = (flags & 0x40) ? 4 : 1;
        if (std::uint64_t(referred) * number_size + page_size + 4 > r.size - r.at) break;
        r.at += referred * number_size + page_size;
        const std::uint32_t length = r.u32();
        const std::size_t start = r.at;
        const std::size_t end = length == 0xffffffff ? end_of_unknown_length(r, start)
                                                     : start + std::min<std::size_t>(length, r.size - start);
        const std::string problem = check_data(type, Reader{data, end, start}, width, height);
        if (!problem.empty()) return fail("segment " + std::to_string(number) + " is " + problem);
        r.at = end;
    }
    return ok_status();
}

}  // namespace lumora::omr
