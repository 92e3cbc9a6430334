#include "omr/components.hpp"

#include <algorithm>
#include <cstring>

#include "omr/cpu_features.hpp"

namespace lumora::omr {
namespace {

struct Run {
    std::uint32_t x0, x1;  // x1 exclusive
    std::uint32_t label;
};

std::uint32_t find_root(std::vector<std::uint32_t>& parent, std::uint32_t label) {
    while (parent[label] != label) {
        parent[label] = parent[parent[label]];
        label = parent[label];
    }
    return label;
}

// Adds the pixels of `from` to `to`. The coordinate sums are whole numbers well below 2^53, so they
// come out the same in any order of addition.
void merge(ComponentStats& to, const ComponentStats& from) {
    if (to.count == 0) {
        to = from;
        return;
    }
    to.count += from.count;
    to.sum_x += from.sum_x;
    to.sum_y += from.sum_y;
    to.min_x = std::min(to.min_x, from.min_x);
    to.max_x = std::max(to.max_x, from.max_x);
    to.min_y = std::min(to.min_y, from.min_y);
    to.max_y = std::max(to.max_y, from.max_y);
}

// Joins the components of two labels and returns the root; the smaller label stays the root, and
// the other's pixels move to it. Labels are handed out in raster order, so each component's root is
// the label of its first run, which holds its first pixel.
std::uint32_t unite(std::vector<std::uint32_t>& parent, std::vector<ComponentStats>& stats, std::uint32_t a,
                    std::uint32_t b) {
    a = find_root(parent, a);
    b = find_root(parent, b);
    if (a == b) return a;
    if (b < a) std::swap(a, b);
    parent[b] = a;
    merge(stats[a], stats[b]);
    return a;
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
        const __mmask64 in_row = cpu::first_lanes(w - x);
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
    // Only two rows of runs are kept; each component's pixels are summed at its root as it grows.
    thread_local std::vector<Run> above, current;
    thread_local std::vector<std::uint32_t> parent;
    thread_local std::vector<ComponentStats> stats;
    above.clear();
    parent.assign(1, 0);  // label 0 means "not labelled yet"
    stats.assign(1, ComponentStats{});
    out.clear();

    const std::size_t count = bit_words(mask.width);
    for (std::uint32_t y = 0; y < mask.height; ++y) {
        const std::uint64_t* bits = mask.words + y * mask.words_per_row;
        current.clear();
        std::size_t a = 0;
        std::uint32_t x = 0;
        while (x < mask.width) {
            x = next_bit(bits, count, x, mask.width, true);
            if (x == mask.width) break;
            const std::uint32_t start = x;
            x = next_bit(bits, count, x, mask.width, false);
            std::uint32_t label = 0;
            // Runs above that reach columns start − 1 .. x.
            while (a < above.size() && above[a].x1 < start) ++a;
            for (std::size_t b = a; b < above.size() && above[b].x0 <= x; ++b) {
                label = label == 0 ? find_root(parent, above[b].label) : unite(parent, stats, label, above[b].label);
            }
            if (label == 0) {
                label = static_cast<std::uint32_t>(parent.size());
                parent.push_back(label);
                stats.emplace_back();
            }
            const std::uint32_t len = x - start;
            ComponentStats run;
            run.count = len;
            run.sum_x = (double(start) + double(x - 1)) * len / 2;
            run.sum_y = double(y) * len;
            run.min_x = start;
            run.max_x = x - 1;
            run.min_y = run.max_y = y;
            merge(stats[label], run);
            current.push_back({start, x, label});
        }
        std::swap(above, current);
    }

    for (std::size_t label = 1; label < parent.size(); ++label) {
        if (parent[label] == label) out.push_back(stats[label]);
    }
}

}  // namespace lumora::omr
