#include "omr/components.hpp"

#include <algorithm>
#include <cstring>

#include "omr/cpu_features.hpp"

namespace lumora::omr {
namespace {

struct Run {
    std::uint32_t y, x0, x1;  // x1 exclusive
    std::uint32_t label;
};

std::uint32_t find_root(std::vector<std::uint32_t>& parent, std::uint32_t label) {
    while (parent[label] != label) {
        parent[label] = parent[parent[label]];
        label = parent[label];
    }
    return label;
}

// Joins two provisional labels; the smaller label stays the root. Labels are handed out in raster
// order, so each component's root is the label of its first run, which holds its first pixel.
void unite(std::vector<std::uint32_t>& parent, std::uint32_t a, std::uint32_t b) {
    a = find_root(parent, a);
    b = find_root(parent, b);
    if (a < b) parent[b] = a;
    else if (b < a) parent[a] = b;
}

std::uint64_t load8(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

#ifdef LUMORA_X86_PATHS
// 64 mask bytes to 64 bits by one test per block; the last block is loaded under a mask.
__attribute__((target("avx512f,avx512bw"))) void pack_by_test(const std::uint8_t* row, std::uint32_t w,
                                                              std::uint64_t* words) {
    for (std::uint32_t x = 0, i = 0; x < w; x += 64, ++i) {
        const __mmask64 in_row = w - x >= 64 ? ~__mmask64(0) : (__mmask64(1) << (w - x)) - 1;
        const __m512i bytes = _mm512_maskz_loadu_epi8(in_row, row + x);
        words[i] = _mm512_test_epi8_mask(bytes, bytes);
    }
}
#endif

// First position at or after x whose bit is `value`, or the row's end w. Bits past the end are
// clear, so a search for a clear bit stops there at the latest.
std::uint32_t next_bit(const std::uint64_t* words, std::size_t count, std::uint32_t x, std::uint32_t w, bool value) {
    std::size_t i = x / 64;
    if (i >= count) return w;
    std::uint64_t word = (value ? words[i] : ~words[i]) >> (x % 64);
    if (word != 0) return std::min(w, x + std::uint32_t(__builtin_ctzll(word)));
    for (++i; i < count; ++i) {
        word = value ? words[i] : ~words[i];
        if (word != 0) return std::min(w, std::uint32_t(i * 64) + std::uint32_t(__builtin_ctzll(word)));
    }
    return w;
}

}  // namespace

void pack_mask_row(const std::uint8_t* row, std::uint32_t w, std::uint64_t* words) {
#ifdef LUMORA_X86_PATHS
    if (cpu::has_avx512_bytes()) return pack_by_test(row, w, words);
#endif
    // Eight mask bytes become eight bits by one multiplication: byte i lands in bit 56 + i, and no
    // two products meet there, so nothing carries into it.
    for (std::size_t i = 0; i < bit_words(w); ++i) {
        const std::uint32_t begin = std::uint32_t(i * 64), end = std::min(w, begin + 64);
        std::uint64_t word = 0;  // built in a register
        std::uint32_t x = begin;
        for (; x + 8 <= end; x += 8) word |= ((load8(row + x) * 0x0102040810204080ULL) >> 56) << (x - begin);
        for (; x < end; ++x) word |= std::uint64_t(row[x] != 0) << (x - begin);
        words[i] = word;
    }
}

void label_components(const BinaryMask& mask, std::vector<ComponentStats>& out) {
    thread_local std::vector<std::uint64_t> bits;
    const std::size_t per_row = bit_words(mask.width);
    bits.resize(per_row * mask.height);
    for (std::uint32_t y = 0; y < mask.height; ++y) pack_mask_row(mask.data + y * mask.stride, mask.width, bits.data() + y * per_row);
    label_components(BitMask{bits.data(), mask.width, mask.height, per_row}, out);
}

void label_components(const BitMask& mask, std::vector<ComponentStats>& out) {
    thread_local std::vector<Run> runs;
    thread_local std::vector<std::uint32_t> parent;
    thread_local std::vector<ComponentStats> by_label;
    runs.clear();
    parent.assign(1, 0);  // label 0 means "not labelled yet"
    out.clear();

    std::size_t above_begin = 0, above_end = 0;  // runs of the previous row
    for (std::uint32_t y = 0; y < mask.height; ++y) {
        const std::uint64_t* bits = mask.words + y * mask.words_per_row;
        const std::size_t count = bit_words(mask.width);
        const std::size_t row_begin = runs.size();
        std::size_t a = above_begin;
        std::uint32_t x = 0;
        while (x < mask.width) {
            x = next_bit(bits, count, x, mask.width, true);
            if (x == mask.width) break;
            const std::uint32_t start = x;
            x = next_bit(bits, count, x, mask.width, false);
            Run run{y, start, x, 0};
            // Runs above that reach columns start − 1 .. x.
            while (a < above_end && runs[a].x1 < start) ++a;
            for (std::size_t b = a; b < above_end && runs[b].x0 <= x; ++b) {
                if (run.label == 0) run.label = find_root(parent, runs[b].label);
                else unite(parent, run.label, runs[b].label);
            }
            if (run.label == 0) {
                run.label = static_cast<std::uint32_t>(parent.size());
                parent.push_back(run.label);
            }
            runs.push_back(run);
        }
        above_begin = row_begin;
        above_end = runs.size();
    }

    by_label.assign(parent.size(), ComponentStats{});
    for (const Run& run : runs) {
        ComponentStats& s = by_label[find_root(parent, run.label)];
        const std::uint32_t len = run.x1 - run.x0;
        if (s.count == 0) {
            s.min_x = run.x0;
            s.max_x = run.x1 - 1;
            s.min_y = run.y;
        }
        s.count += len;
        s.sum_x += (double(run.x0) + double(run.x1 - 1)) * len / 2;
        s.sum_y += double(run.y) * len;
        s.min_x = std::min(s.min_x, run.x0);
        s.max_x = std::max(s.max_x, run.x1 - 1);
        s.max_y = run.y;
    }
    for (std::size_t label = 1; label < by_label.size(); ++label) {
        if (by_label[label].count > 0) out.push_back(by_label[label]);
    }
}

}  // namespace lumora::omr
