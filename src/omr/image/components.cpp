#include "omr/image/components.hpp"

#include <algorithm>
#include <cstring>

#include "omr/image/cpu_features.hpp"

namespace lumora::omr {
namespace {

struct Run {
    std::uint32_t x0, x1;  // x1 exclusive
    std::uint32_t label;
};

// A component's pixels while labelling: the same summary as ComponentStats with whole-number sums,
// which add faster and give the same values.
struct Sums {
    std::uint64_t count, sum_x, sum_y;
    std::uint32_t min_x, max_x, min_y, max_y;
};

std::uint32_t find_root(std::vector<std::uint32_t>& parent, std::uint32_t label) {
    while (parent[label] != label) {
        parent[label] = parent[parent[label]];
        label = parent[label];
    }
    return label;
}

void merge(Sums& to, const Sums& from) {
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
std::uint32_t unite(std::vector<std::uint32_t>& parent, std::vector<Sums>& sums, std::uint32_t a, std::uint32_t b) {
    a = find_root(parent, a);
    b = find_root(parent, b);
    if (a == b) return a;
    if (b < a) std::swap(a, b);
    parent[b] = a;
    merge(sums[a], sums[b]);
    return a;
}

// Calls run(x0, x1) for each stretch of set bits of a row, left to right (x1 exclusive). A run
// starts at a set bit whose left neighbour is clear and ends at one whose right neighbour is clear;
// both kinds are found a word at a time. Bits past the row's end are clear, so the last run ends in
// the last word.
template <class OnRun>
void for_each_run(const std::uint64_t* bits, std::size_t count, OnRun&& run) {
    std::uint64_t left_carry = 0;  // the last bit of the word before
    std::uint32_t start = 0;
    bool open = false;  // a run began and has not ended yet
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t word = bits[i];
        const std::uint64_t right_carry = i + 1 < count ? bits[i + 1] << 63 : 0;
        std::uint64_t starts = word & ~((word << 1) | left_carry);
        std::uint64_t ends = word & ~((word >> 1) | right_carry);
        left_carry = word >> 63;
        const auto base = std::uint32_t(i * 64);
        for (;;) {
            if (!open) {
                if (starts == 0) break;
                start = base + std::uint32_t(__builtin_ctzll(starts));
                starts &= starts - 1;
                open = true;
            }
            if (ends == 0) break;  // the open run goes on into the next word
            const std::uint32_t end = base + std::uint32_t(__builtin_ctzll(ends)) + 1;
            ends &= ends - 1;
            open = false;
            run(start, end);
        }
    }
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

// Bits of the pixels within lowest … highest, 64 at a time: after subtracting `lowest` (wrapping
// below it to large values), one unsigned compare with the range's width.
__attribute__((target("avx512f,avx512bw"))) void range_bits_by_compare(const std::uint8_t* row, std::uint32_t w,
                                                                       std::uint8_t lowest, std::uint8_t highest,
                                                                       std::uint64_t* words) {
    const __m512i from = _mm512_set1_epi8(char(lowest)), width = _mm512_set1_epi8(char(highest - lowest));
    for (std::uint32_t x = 0, i = 0; x < w; x += 64, ++i) {
        const __mmask64 in_row = cpu::first_lanes(w - x);
        const __m512i shifted = _mm512_sub_epi8(_mm512_maskz_loadu_epi8(in_row, row + x), from);
        words[i] = _mm512_mask_cmple_epu8_mask(in_row, shifted, width);
    }
}
#endif

}  // namespace

void range_mask_bits(const std::uint8_t* row, std::uint32_t w, std::uint8_t lowest, std::uint8_t highest,
                     std::uint64_t* words) {
#ifdef LUMORA_X86_PATHS
    if (cpu::has_avx512_bytes()) return range_bits_by_compare(row, w, lowest, highest, words);
#endif
    thread_local std::vector<std::uint8_t> bytes;
    bytes.resize(w);
    const auto width = std::uint8_t(highest - lowest);
    for (std::uint32_t x = 0; x < w; ++x) bytes[x] = std::uint8_t(row[x] - lowest) <= width;
    pack_mask_row(bytes.data(), w, words);
}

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
    thread_local std::vector<Sums> sums;
    above.clear();
    parent.assign(1, 0);  // label 0 means "not labelled yet"
    sums.assign(1, Sums{});
    out.clear();

    const std::size_t count = bit_words(mask.width);
    for (std::uint32_t y = 0; y < mask.height; ++y) {
        current.clear();
        std::size_t a = 0;
        for_each_run(mask.words + y * mask.words_per_row, count, [&](std::uint32_t start, std::uint32_t x) {
            const std::uint32_t len = x - start;
            const Sums run{len, (std::uint64_t(start) + (x - 1)) * len / 2, std::uint64_t(y) * len, start, x - 1, y, y};
            std::uint32_t label = 0;
            // Runs above that reach columns start − 1 .. x.
            while (a < above.size() && above[a].x1 < start) ++a;
            for (std::size_t b = a; b < above.size() && above[b].x0 <= x; ++b) {
                label = label == 0 ? find_root(parent, above[b].label) : unite(parent, sums, label, above[b].label);
            }
            if (label == 0) {
                label = static_cast<std::uint32_t>(parent.size());
                parent.push_back(label);
                sums.push_back(run);
            } else {
                merge(sums[label], run);
            }
            current.push_back({start, x, label});
        });
        std::swap(above, current);
    }

    for (std::size_t label = 1; label < parent.size(); ++label) {
        if (parent[label] != label) continue;
        const Sums& s = sums[label];
        out.push_back({s.count, double(s.sum_x), double(s.sum_y), s.min_x, s.max_x, s.min_y, s.max_y});
    }
}

}  // namespace lumora::omr
