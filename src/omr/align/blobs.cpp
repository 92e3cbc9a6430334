#include "omr/align/blobs.hpp"

#include "omr/image/components.hpp"
#include "omr/image/cpu_features.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lumora::omr {
namespace {

// Window bound: truncated toward zero and clamped to the unsigned 32-bit range.
std::uint32_t window_bound(double v) {
    if (!(v > 0)) return 0;  // also NaN
    if (v >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(v);
}

// Histogram of the window's grey values. Four partial histograms let consecutive pixels of equal
// grey (paper) count without waiting on each other; Count must hold the window's pixel count.
template <class Count>
void count_histogram(const ImageView& grey, std::uint32_t x0, std::uint32_t x1, std::uint32_t y0, std::uint32_t y1,
                     std::array<std::uint64_t, 256>& histogram) {
    std::array<std::array<Count, 256>, 4> partial{};
    for (std::uint32_t y = y0; y < y1; ++y) {
        const std::uint8_t* row = grey.row(y);
        std::uint32_t x = x0;
        for (; x + 4 <= x1; x += 4) {
            ++partial[0][row[x]];
            ++partial[1][row[x + 1]];
            ++partial[2][row[x + 2]];
            ++partial[3][row[x + 3]];
        }
        for (; x < x1; ++x) ++partial[0][row[x]];
    }
    for (int v = 0; v < 256; ++v) histogram[v] = std::uint64_t(partial[0][v]) + partial[1][v] + partial[2][v] + partial[3][v];
}

#ifdef LUMORA_X86_PATHS
// GCC 12's headers build some of these intrinsics from undefined vectors, which -O3 reports.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
// Inclusive prefix sums of the eight lanes.
__attribute__((target("avx512f"))) inline __m512d lane_prefix_sums(__m512d v) {
    const __m512i up_one = _mm512_set_epi64(6, 5, 4, 3, 2, 1, 0, 0);
    const __m512i up_two = _mm512_set_epi64(5, 4, 3, 2, 1, 0, 0, 0);
    const __m512i up_four = _mm512_set_epi64(3, 2, 1, 0, 0, 0, 0, 0);
    v = _mm512_add_pd(v, _mm512_maskz_permutexvar_pd(0xFE, up_one, v));
    v = _mm512_add_pd(v, _mm512_maskz_permutexvar_pd(0xFC, up_two, v));
    return _mm512_add_pd(v, _mm512_maskz_permutexvar_pd(0xF0, up_four, v));
}

// Otsu's level over the bins lowest … highest, eight bins at a time. Every quantity is the scalar
// loop's own: the running sums are integers below 2^53 (exact in doubles, whatever the order of
// addition), and each variance comes from the same divisions and products in the same order. The
// scalar loop keeps the first split that beats every one before it, which is the first split of
// the largest variance: so the variances are all worked out first, with nothing carried from one
// block to the next but the running sums, and the first lane holding the largest found after. An
// empty bin repeats its predecessor's variance, so leaving out a block of eight empty bins (the
// scalar loop skips them) cannot change the first maximum.
__attribute__((target("avx512f,avx512dq"))) int otsu_by_vectors(const std::array<std::uint64_t, 256>& histogram,
                                                                 int lowest, int highest, double best) {
    const __m512i last = _mm512_set1_epi64(7);
    const __m512d lane_offsets = _mm512_set_pd(7, 6, 5, 4, 3, 2, 1, 0);
    const auto in_range_from = [highest](int t) {
        return __mmask8(highest - t >= 7 ? 0xFF : (1u << (highest - t + 1)) - 1);
    };
    // The totals: sums of whole numbers below 2^53, so exact in any order.
    __m512d count_sums = _mm512_setzero_pd(), weighted_sums = _mm512_setzero_pd();
    for (int t = lowest; t <= highest; t += 8) {
        const __m512d counts = _mm512_cvtepu64_pd(_mm512_maskz_loadu_epi64(in_range_from(t), histogram.data() + t));
        count_sums = _mm512_add_pd(count_sums, counts);
        weighted_sums = _mm512_add_pd(weighted_sums,
                                      _mm512_mul_pd(_mm512_add_pd(_mm512_set1_pd(double(t)), lane_offsets), counts));
    }
    const double total = _mm512_reduce_add_pd(count_sums), weighted_total = _mm512_reduce_add_pd(weighted_sums);

    // Each block's variances (lanes past `highest` and blocks left out hold -1, below any variance).
    alignas(64) double variances[256 / 8 + 1][8];
    const __m512d totals = _mm512_set1_pd(total), weighted_totals = _mm512_set1_pd(weighted_total);
    const __m512d none = _mm512_set1_pd(-1);
    __m512d below_before = _mm512_setzero_pd(), weighted_before = _mm512_setzero_pd(), largest = none;
    int blocks = 0;
    for (int t = lowest; t <= highest; t += 8, ++blocks) {
        const __mmask8 in_range = in_range_from(t);
        const __m512i whole_counts = _mm512_maskz_loadu_epi64(in_range, histogram.data() + t);
        if (_mm512_test_epi64_mask(whole_counts, whole_counts) == 0) {
            _mm512_store_pd(variances[blocks], none);
            continue;
        }
        const __m512d counts = _mm512_cvtepu64_pd(whole_counts);
        const __m512d levels = _mm512_add_pd(_mm512_set1_pd(double(t)), lane_offsets);
        const __m512d below = _mm512_add_pd(below_before, lane_prefix_sums(counts));
        const __m512d weighted_below = _mm512_add_pd(weighted_before, lane_prefix_sums(_mm512_mul_pd(levels, counts)));
        below_before = _mm512_permutexvar_pd(last, below);
        weighted_before = _mm512_permutexvar_pd(last, weighted_below);

        const __m512d above = _mm512_sub_pd(totals, below);
        const __mmask8 split = in_range & _mm512_cmp_pd_mask(below, _mm512_setzero_pd(), _CMP_GT_OQ) &
                               _mm512_cmp_pd_mask(above, _mm512_setzero_pd(), _CMP_GT_OQ);
        const __m512d mean_below = _mm512_maskz_div_pd(split, weighted_below, below);
        const __m512d mean_above = _mm512_maskz_div_pd(split, _mm512_sub_pd(weighted_totals, weighted_below), above);
        const __m512d d = _mm512_sub_pd(mean_below, mean_above);
        const __m512d between = _mm512_mask_blend_pd(
            in_range, none, _mm512_maskz_mul_pd(split, _mm512_mul_pd(_mm512_mul_pd(below, above), d), d));
        _mm512_store_pd(variances[blocks], between);
        largest = _mm512_max_pd(largest, between);
    }
    const double top = _mm512_reduce_max_pd(largest);
    if (!(top > best)) return 0;
    const __m512d tops = _mm512_set1_pd(top);
    for (int k = 0; k < blocks; ++k) {
        const __mmask8 at_top = _mm512_cmp_pd_mask(_mm512_load_pd(variances[k]), tops, _CMP_EQ_OQ);
        if (at_top != 0) return lowest + 8 * k + __builtin_ctz(at_top);
    }
    return 0;  // not reached: the largest is in some block
}
#pragma GCC diagnostic pop
#endif

}  // namespace

std::uint8_t otsu_level(const std::array<std::uint64_t, 256>& histogram) {
    // Only the bins from the lowest to the highest grey present can move the best split: an empty
    // bin repeats the previous split (which cannot beat itself), and a level at or above the highest
    // grey leaves the upper class empty (variance 0).
    int lowest = 0, highest = 255;
    while (lowest < 255 && histogram[lowest] == 0) ++lowest;
    while (highest > lowest && histogram[highest] == 0) --highest;
    double best = lowest > 0 ? 0 : -1;  // level 0 with nothing below it splits with variance 0
#ifdef LUMORA_X86_PATHS
    if (cpu::has_avx512_dq()) return static_cast<std::uint8_t>(otsu_by_vectors(histogram, lowest, highest, best));
#endif
    double total = 0, weighted_total = 0;
    for (int v = lowest; v <= highest; ++v) {
        total += double(histogram[v]);
        weighted_total += double(v) * double(histogram[v]);
    }
    double below = 0, weighted_below = 0;
    int level = 0;
    for (int t = lowest; t <= highest; ++t) {
        if (t > lowest && histogram[t] == 0) continue;
        below += double(histogram[t]);
        weighted_below += double(t) * double(histogram[t]);
        const double above = total - below;
        double between = 0;
        if (below > 0 && above > 0) {
            const double mean_below = weighted_below / below;
            const double mean_above = (weighted_total - weighted_below) / above;
            between = below * above * (mean_below - mean_above) * (mean_below - mean_above);
        }
        if (between > best) {
            best = between;
            level = t;
        }
    }
    return static_cast<std::uint8_t>(level);
}

std::vector<Blob> find_dark_blobs(const ImageView& grey, double cx, double cy, double rx, double ry) {
    std::vector<Blob> blobs;
    find_dark_blobs(grey, cx, cy, rx, ry, blobs);
    return blobs;
}

BlobWindow blob_window(const ImageView& grey, double cx, double cy, double rx, double ry) {
    return BlobWindow{window_bound(cx - rx), window_bound(cy - ry), std::min(window_bound(cx + rx), grey.width),
                      std::min(window_bound(cy + ry), grey.height)};
}

void find_dark_blobs(const ImageView& grey, double cx, double cy, double rx, double ry, std::vector<Blob>& blobs) {
    blobs.clear();
    const BlobWindow window = blob_window(grey, cx, cy, rx, ry);
    const std::uint32_t x0 = window.x0, x1 = window.x1, y0 = window.y0, y1 = window.y1;
    if (x1 <= x0 || y1 <= y0) return;
    const std::uint32_t w = x1 - x0, h = y1 - y0;

    // Small windows (a bubble's) count in 16 bits, which halves the partial histograms to clear.
    std::array<std::uint64_t, 256> histogram;  // every bin is written by the count
    if (std::size_t(w) * h <= 65535) count_histogram<std::uint16_t>(grey, x0, x1, y0, y1, histogram);
    else count_histogram<std::uint32_t>(grey, x0, x1, y0, y1, histogram);
    const std::uint8_t level = otsu_level(histogram);

    // Ink is every pixel at or below the level; its components come out in raster order.
    thread_local std::vector<std::uint64_t> ink;
    const std::size_t per_row = bit_words(w);
    ink.resize(per_row * h);
    range_mask_rows(grey.row(y0) + x0, grey.stride, w, h, 0, level, ink.data(), per_row);
    thread_local std::vector<ComponentStats> components;
    label_components(BitMask{ink.data(), w, h, per_row}, components);

    for (const ComponentStats& s : components) {
        if (s.count < kMinBlobArea) continue;
        Blob b;
        b.x = s.sum_x / double(s.count) + x0;
        b.y = s.sum_y / double(s.count) + y0;
        b.area = static_cast<std::uint32_t>(s.count);
        b.width = s.max_x - s.min_x + 1;
        b.height = s.max_y - s.min_y + 1;
        b.left = s.min_x + x0;
        b.top = s.min_y + y0;
        blobs.push_back(b);
    }
}

bool is_marker(const Blob& b) { return is_marker(b, 15); }

bool is_marker(const Blob& b, double min_side) {
    if (double(b.width) < min_side || double(b.height) < min_side) return false;
    const double longer = std::max(b.width, b.height), shorter = std::min(b.width, b.height);
    return longer / shorter <= 1.5 && marker_fill(b) >= 0.12;
}

double marker_fill(const Blob& b) {
    const double box = double(b.width) * double(b.height);
    return double(b.area) / (box == 0 ? 1.0 : box);
}

std::optional<MarkerHit> locate_marker(const ImageView& grey, double x, double y, double r) {
    const auto blobs = find_dark_blobs(grey, x, y, r, r);
    auto chosen = nearest_blob(blobs, x, y, [](const Blob& b) { return is_marker(b); });
    if (!chosen) chosen = nearest_blob(blobs, x, y, [](const Blob&) { return true; });
    if (!chosen) return std::nullopt;
    const Blob& b = blobs[*chosen];
    return MarkerHit{b.x, b.y, marker_fill(b)};
}

}  // namespace lumora::omr
