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

// The same for every row of a window, in one call: a bubble's window is a few dozen rows of less
// than a word each, where a call per row would cost more than its compare.
__attribute__((target("avx512f,avx512bw"))) void range_rows_by_compare(const std::uint8_t* first_row, std::size_t stride,
                                                                       std::uint32_t w, std::uint32_t h,
                                                                       std::uint8_t lowest, std::uint8_t highest,
                                                                       std::uint64_t* words, std::size_t words_per_row) {
    if (w > 64) {
        for (std::uint32_t y = 0; y < h; ++y) {
            range_bits_by_compare(first_row + y * stride, w, lowest, highest, words + y * words_per_row);
        }
        return;
    }
    const __m512i from = _mm512_set1_epi8(char(lowest)), width = _mm512_set1_epi8(char(highest - lowest));
    const __mmask64 in_row = cpu::first_lanes(w);
    for (std::uint32_t y = 0; y < h; ++y) {
        const __m512i shifted = _mm512_sub_epi8(_mm512_maskz_loadu_epi8(in_row, first_row + y * stride), from);
        words[y * words_per_row] = _mm512_mask_cmple_epu8_mask(in_row, shifted, width);
    }
}
#endif

// The components of a mask one word wide (a window of at most 64 pixels, such as a bubble's), as
// label_components gives them. The runs of the row above that a run touches are a range of that
// row's runs, and bit counts of the row's run starts give the range without a walk along the row
// (so it is compiled for the bit-count instruction, and used where the processor has it).
#ifdef LUMORA_X86_PATHS
__attribute__((target("popcnt"))) void label_narrow(const BitMask& mask, std::vector<ComponentStats>& out, std::vector<std::uint32_t>& parent,
                  std::vector<Sums>& sums) {
    constexpr std::size_t kMostRuns = 32;  // a run and a gap at least, per run of a 64-bit row
    std::uint32_t labels_a[kMostRuns], labels_b[kMostRuns];
    std::uint32_t* above_labels = labels_a;
    std::uint32_t* current_labels = labels_b;
    std::uint64_t above = 0, above_starts = 0;
    std::size_t labels = 1;  // label 0 means "not labelled yet"
    for (std::uint32_t y = 0; y < mask.height; ++y) {
        if (parent.size() < labels + kMostRuns) {
            parent.resize(std::max(2 * parent.size(), labels + kMostRuns));
            sums.resize(parent.size());
        }
        const std::uint64_t row = mask.words[std::size_t(y) * mask.words_per_row];
        std::uint64_t starts = row & ~(row << 1);
        std::uint64_t ends = row & ~(row >> 1);
        const std::uint64_t row_starts = starts;
        std::size_t k = 0;
        while (starts != 0) {
            // The k-th start and the k-th end bound the k-th run (end included).
            const auto start = std::uint32_t(__builtin_ctzll(starts));
            const auto end = std::uint32_t(__builtin_ctzll(ends));
            starts &= starts - 1;
            ends &= ends - 1;
            // Columns start − 1 .. end + 1 of the row above.
            const std::uint64_t from = start > 0 ? ~std::uint64_t(0) << (start - 1) : ~std::uint64_t(0);
            const std::uint64_t to = end < 63 ? (std::uint64_t(2) << (end + 1)) - 1 : ~std::uint64_t(0);
            const std::uint64_t touched = above & from & to;
            std::uint32_t label = 0;
            if (touched != 0) {
                // Runs of the row above are counted by their starts at or before a column.
                const auto run_at = [&](std::uint32_t column) {
                    const std::uint64_t upto = column < 63 ? (std::uint64_t(2) << column) - 1 : ~std::uint64_t(0);
                    return std::size_t(__builtin_popcountll(above_starts & upto)) - 1;
                };
                const std::size_t first = run_at(std::uint32_t(__builtin_ctzll(touched)));
                const std::size_t last = run_at(63u - std::uint32_t(__builtin_clzll(touched)));
                label = find_root(parent, above_labels[first]);
                for (std::size_t b = first + 1; b <= last; ++b) label = unite(parent, sums, label, above_labels[b]);
            }
            const std::uint32_t len = end - start + 1;
            const std::uint64_t sum_x = (std::uint64_t(start) + end) * len / 2;
            if (label == 0) {
                label = static_cast<std::uint32_t>(labels++);
                parent[label] = label;
                sums[label] = Sums{len, sum_x, std::uint64_t(y) * len, start, end, y, y};
            } else {
                // The component already reaches the row above: its top stays, its bottom is this row.
                Sums& c = sums[label];
                c.count += len;
                c.sum_x += sum_x;
                c.sum_y += std::uint64_t(y) * len;
                c.min_x = std::min(c.min_x, start);
                c.max_x = std::max(c.max_x, end);
                c.max_y = y;
            }
            current_labels[k++] = label;
        }
        std::swap(above_labels, current_labels);
        above = row;
        above_starts = row_starts;
    }
    for (std::size_t label = 1; label < labels; ++label) {
        if (parent[label] != label) continue;
        const Sums& c = sums[label];
        out.push_back({c.count, double(c.sum_x), double(c.sum_y), c.min_x, c.max_x, c.min_y, c.max_y});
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

void range_mask_rows(const std::uint8_t* first_row, std::size_t stride, std::uint32_t w, std::uint32_t h,
                     std::uint8_t lowest, std::uint8_t highest, std::uint64_t* words, std::size_t words_per_row) {
#ifdef LUMORA_X86_PATHS
    if (cpu::has_avx512_bytes()) {
        return range_rows_by_compare(first_row, stride, w, h, lowest, highest, words, words_per_row);
    }
#endif
    for (std::uint32_t y = 0; y < h; ++y) range_mask_bits(first_row + y * stride, w, lowest, highest, words + y * words_per_row);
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
    // The buffers are sized up front for the most runs a row and the mask can hold, so that the
    // loop below appends without checks.
    thread_local std::vector<Run> above_runs, current_runs;
    thread_local std::vector<std::uint32_t> parent;
    thread_local std::vector<Sums> sums;
    out.clear();
    const std::size_t count = bit_words(mask.width);
#ifdef LUMORA_X86_PATHS
    if (count == 1 && cpu::has_popcnt()) return label_narrow(mask, out, parent, sums);
#endif
    const std::size_t row_runs = std::size_t(mask.width) / 2 + 1;
    if (above_runs.size() < row_runs) {
        above_runs.resize(row_runs);
        current_runs.resize(row_runs);
    }
    Run* above = above_runs.data();
    Run* current = current_runs.data();
    std::size_t above_count = 0;
    // Label 0 means "not labelled yet"; every run may start a label of its own.
    std::size_t labels = 1;
    const auto grow_labels = [&](std::size_t more) {
        if (parent.size() < labels + more) {
            parent.resize(std::max(2 * parent.size(), labels + more));
            sums.resize(parent.size());
        }
    };
    grow_labels(row_runs);

    for (std::uint32_t y = 0; y < mask.height; ++y) {
        grow_labels(row_runs);  // room for a new label per run of this row
        std::size_t current_count = 0;
        std::size_t a = 0;
        for_each_run(mask.words + y * mask.words_per_row, count, [&](std::uint32_t start, std::uint32_t x) {
            const std::uint32_t len = x - start;
            std::uint32_t label = 0;
            // Runs above that reach columns start − 1 .. x.
            while (a < above_count && above[a].x1 < start) ++a;
            for (std::size_t b = a; b < above_count && above[b].x0 <= x; ++b) {
                label = label == 0 ? find_root(parent, above[b].label) : unite(parent, sums, label, above[b].label);
            }
            const std::uint64_t sum_x = (std::uint64_t(start) + (x - 1)) * len / 2;
            if (label == 0) {
                label = static_cast<std::uint32_t>(labels++);
                parent[label] = label;
                sums[label] = Sums{len, sum_x, std::uint64_t(y) * len, start, x - 1, y, y};
            } else {
                // The component already reaches the row above, so its top stays and its bottom is this row.
                Sums& s = sums[label];
                s.count += len;
                s.sum_x += sum_x;
                s.sum_y += std::uint64_t(y) * len;
                s.min_x = std::min(s.min_x, start);
                s.max_x = std::max(s.max_x, x - 1);
                s.max_y = y;
            }
            current[current_count++] = {start, x, label};
        });
        std::swap(above, current);
        above_count = current_count;
    }

    for (std::size_t label = 1; label < labels; ++label) {
        if (parent[label] != label) continue;
        const Sums& s = sums[label];
        out.push_back({s.count, double(s.sum_x), double(s.sum_y), s.min_x, s.max_x, s.min_y, s.max_y});
    }
}

}  // namespace lumora::omr
