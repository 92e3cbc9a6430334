#include "omr/image/resample.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "omr/image/vector_clones.hpp"

#include "omr/image/cpu_features.hpp"

namespace lumora::omr {
namespace {

// For every output index, the first contributing source index and the normalised weights.
struct Taps {
    std::vector<std::uint32_t> first;
    std::vector<std::vector<float>> weights;
};

Taps triangle_taps(std::uint32_t in_size, std::uint32_t out_size) {
    Taps taps;
    taps.first.resize(out_size);
    taps.weights.resize(out_size);
    const double ratio = double(in_size) / double(out_size);
    const double widen = std::max(ratio, 1.0);
    for (std::uint32_t o = 0; o < out_size; ++o) {
        const double centre = (double(o) + 0.5) * ratio;
        const auto left = std::int64_t(std::clamp(std::floor(centre - widen), 0.0, double(in_size - 1)));
        const auto right = std::int64_t(std::clamp(std::ceil(centre + widen), double(left + 1), double(in_size)));
        std::vector<float> w;
        double total = 0;
        for (auto i = left; i < right; ++i) {
            const double distance = std::abs((double(i) + 0.5 - centre) / widen);
            const double v = std::max(0.0, 1.0 - distance);
            w.push_back(float(v));
            total += v;
        }
        if (total <= 0) {
            // The centre fell between taps of zero weight: take the nearest source pixel.
            std::fill(w.begin(), w.end(), 0.0f);
            w[0] = 1.0f;
            total = 1;
        }
        for (float& v : w) v = float(v / total);
        taps.first[o] = std::uint32_t(left);
        taps.weights[o] = std::move(w);
    }
    return taps;
}

}  // namespace

namespace {

// out[x] += weight · row[x] over a row of contiguous grey bytes.
LUMORA_VECTOR_CLONES void add_weighted_row(const std::uint8_t* row, float weight, std::uint32_t width, float* out) {
    for (std::uint32_t x = 0; x < width; ++x) out[x] += weight * float(row[x]);
}

// The horizontal pass of one row. Every output pixel sums its taps in tap order from zero (so the
// result is the same whatever the instruction set); the loop runs over output pixels for each tap,
// which the compiler vectorises.
// Pixels before `from` already hold their sums.
LUMORA_VECTOR_CLONES void horizontal_pass(const float* blended, const std::int32_t* first, const float* weights_by_tap,
                                          std::size_t taps, std::uint32_t width, std::uint32_t from, float* sums,
                                          std::uint8_t* dst) {
    for (std::uint32_t x = from; x < width; ++x) sums[x] = 0.0f;
    for (std::size_t k = 0; k < taps; ++k) {
        const float* w = weights_by_tap + k * width;
        for (std::uint32_t x = from; x < width; ++x) sums[x] += w[x] * blended[first[x] + std::int32_t(k)];
    }
    for (std::uint32_t x = 0; x < width; ++x) dst[x] = std::uint8_t(std::clamp(sums[x] + 0.5f, 0.0f, 255.0f));
}

#ifdef LUMORA_X86_PATHS
// The horizontal sums of 16 output pixels at a time when their taps all fall within 32 (or 64)
// consecutive blended values: shrinking by up to about 1.7 (or 3.7), as a 300 or 400 dpi scan
// brought to a 200 dpi blank is. Two (or four) loads and one permute (or two and a blend) per tap
// replace sixteen scattered loads. Each pixel still sums its taps in tap order from zero, product
// by product, so the sums are those of the plain loop. The explicitly rounded forms keep the
// compiler from fusing a product and its sum into one multiply-add, which rounds once instead of
// twice. Returns how many leading pixels it summed.
// The 16 blended values from `from` on; those past the end read as zero.
__attribute__((target("avx512f"))) inline __m512 load16(const float* blended, std::size_t blended_size, std::int32_t from) {
    const std::size_t available = blended_size > std::size_t(from) ? blended_size - std::size_t(from) : 0;
    const __mmask16 mask = available >= 16 ? __mmask16(0xffff) : __mmask16((1u << available) - 1);
    return _mm512_maskz_loadu_ps(mask, blended + from);
}

__attribute__((target("avx512f"))) std::uint32_t horizontal_sums_by_permute(const float* blended, std::size_t blended_size,
                                                                          const std::int32_t* first,
                                                                          const float* weights_by_tap, std::size_t taps,
                                                                          std::uint32_t width, float* sums) {
    constexpr int kNearest = _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC;
    std::uint32_t x0 = 0;
    for (; x0 + 16 <= width; x0 += 16) {
        const std::int32_t base = first[x0];
        const std::size_t span = std::size_t(first[x0 + 15] - base) + taps;
        if (span > 64) break;
        const bool wide = span > 32;
        const __m512 v0 = load16(blended, blended_size, base), v1 = load16(blended, blended_size, base + 16);
        const __m512 v2 = wide ? load16(blended, blended_size, base + 32) : _mm512_setzero_ps();
        const __m512 v3 = wide ? load16(blended, blended_size, base + 48) : _mm512_setzero_ps();
        __m512i index = _mm512_sub_epi32(_mm512_loadu_si512(first + x0), _mm512_set1_epi32(base));
        const __m512i upper_half = _mm512_set1_epi32(32);
        __m512 sum = _mm512_setzero_ps();
        for (std::size_t k = 0; k < taps; ++k) {
            __m512 tap = _mm512_permutex2var_ps(v0, index, v1);
            if (wide) {
                // Indices 32..63 take their value from the upper pair (the permute uses bits 0..4).
                const __mmask16 upper = _mm512_test_epi32_mask(index, upper_half);
                tap = _mm512_mask_blend_ps(upper, tap, _mm512_permutex2var_ps(v2, index, v3));
            }
            const __m512 weight = _mm512_loadu_ps(weights_by_tap + k * width + x0);
            const __m512 product = _mm512_maskz_mul_round_ps(__mmask16(0xffff), weight, tap, kNearest);
            sum = _mm512_maskz_add_round_ps(__mmask16(0xffff), sum, product, kNearest);
            index = _mm512_add_epi32(index, _mm512_set1_epi32(1));
        }
        _mm512_storeu_ps(sums + x0, sum);
    }
    return x0;
}
#endif

}  // namespace

void resample_triangle_into(const ImageView& grey, std::uint32_t width, std::uint32_t height, Image& out) {
    if (width == 0 || height == 0 || grey.width == 0 || grey.height == 0) return;
    const Taps vertical = triangle_taps(grey.height, height);
    const Taps horizontal = triangle_taps(grey.width, width);

    // Horizontal weights laid out by tap, with the same number of taps for every output pixel (zero
    // weights pad the short ones; the blended row has room for them), so the loops are fixed.
    std::size_t taps = 1;
    for (const auto& w : horizontal.weights) taps = std::max(taps, w.size());
    std::vector<float> weights_by_tap(std::size_t(width) * taps, 0.0f);
    std::vector<std::int32_t> first(width);
    for (std::uint32_t x = 0; x < width; ++x) {
        first[x] = std::int32_t(horizontal.first[x]);
        for (std::size_t k = 0; k < horizontal.weights[x].size(); ++k) weights_by_tap[k * width + x] = horizontal.weights[x][k];
    }

    // One output row at a time: its vertical blend of source rows, then the horizontal pass.
    std::vector<float> blended(grey.width + taps, 0.0f);
    std::vector<std::uint8_t> contiguous(grey.channels == 1 ? 0 : grey.width);
    std::vector<float> sums(width);
    for (std::uint32_t y = 0; y < height; ++y) {
        std::fill(blended.begin(), blended.end(), 0.0f);  // the padding stays zero
        const auto& w = vertical.weights[y];
        for (std::size_t k = 0; k < w.size(); ++k) {
            const std::uint8_t* src = grey.row(vertical.first[y] + std::uint32_t(k));
            if (grey.channels != 1) {
                for (std::uint32_t x = 0; x < grey.width; ++x) contiguous[x] = src[std::size_t(x) * grey.channels];
                src = contiguous.data();
            }
            add_weighted_row(src, w[k], grey.width, blended.data());
        }
        std::uint32_t summed = 0;
#ifdef LUMORA_X86_PATHS
        if (cpu::has_avx512f()) {
            summed = horizontal_sums_by_permute(blended.data(), blended.size(), first.data(), weights_by_tap.data(), taps,
                                                width, sums.data());
        }
#endif
        horizontal_pass(blended.data(), first.data(), weights_by_tap.data(), taps, width, summed, sums.data(), out.row(y));
    }
}

Image resample_triangle(const ImageView& grey, std::uint32_t width, std::uint32_t height) {
    Image out(width, height, 1);
    resample_triangle_into(grey, width, height, out);
    return out;
}

Image scaled_page(const Image& page, double scale) {
    const auto size = [scale](std::uint32_t n) { return std::max<std::uint32_t>(1, std::uint32_t(std::lround(n * scale))); };
    const std::uint32_t width = size(page.width), height = size(page.height);
    if (page.channels == 1) return resample_triangle(ImageView(page), width, height);
    Image out(width, height, page.channels);
    Image plane(page.width, page.height, 1);
    for (std::uint32_t c = 0; c < page.channels; ++c) {
        for (std::size_t i = 0, n = std::size_t(page.width) * page.height; i < n; ++i) {
            plane.pixels[i] = page.pixels[i * page.channels + c];
        }
        const Image small = resample_triangle(ImageView(plane), width, height);
        for (std::size_t i = 0, n = std::size_t(width) * height; i < n; ++i) out.pixels[i * page.channels + c] = small.pixels[i];
    }
    return out;
}

}  // namespace lumora::omr
