#include "omr/resample.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "omr/vector_clones.hpp"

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
LUMORA_VECTOR_CLONES void horizontal_pass(const float* blended, const std::int32_t* first, const float* weights_by_tap,
                                          std::size_t taps, std::uint32_t width, float* sums, std::uint8_t* dst) {
    for (std::uint32_t x = 0; x < width; ++x) sums[x] = 0.0f;
    for (std::size_t k = 0; k < taps; ++k) {
        const float* w = weights_by_tap + k * width;
        for (std::uint32_t x = 0; x < width; ++x) sums[x] += w[x] * blended[first[x] + std::int32_t(k)];
    }
    for (std::uint32_t x = 0; x < width; ++x) dst[x] = std::uint8_t(std::clamp(sums[x] + 0.5f, 0.0f, 255.0f));
}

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
        horizontal_pass(blended.data(), first.data(), weights_by_tap.data(), taps, width, sums.data(), out.row(y));
    }
}

Image resample_triangle(const ImageView& grey, std::uint32_t width, std::uint32_t height) {
    Image out(width, height, 1);
    resample_triangle_into(grey, width, height, out);
    return out;
}

}  // namespace lumora::omr
