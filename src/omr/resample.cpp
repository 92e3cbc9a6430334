#include "omr/resample.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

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

void resample_triangle_into(const ImageView& grey, std::uint32_t width, std::uint32_t height, Image& out) {
    if (width == 0 || height == 0 || grey.width == 0 || grey.height == 0) return;
    const Taps vertical = triangle_taps(grey.height, height);
    const Taps horizontal = triangle_taps(grey.width, width);

    // Horizontal weights laid out flat with the same number of taps for every output pixel (zero
    // weights pad the short ones; the blended row has room for them), so the inner loop is fixed.
    std::size_t taps = 1;
    for (const auto& w : horizontal.weights) taps = std::max(taps, w.size());
    std::vector<float> flat_weights(std::size_t(width) * taps, 0.0f);
    for (std::uint32_t x = 0; x < width; ++x) {
        std::copy(horizontal.weights[x].begin(), horizontal.weights[x].end(), flat_weights.begin() + std::ptrdiff_t(x * taps));
    }

    // One output row at a time: its vertical blend of source rows, then the horizontal pass.
    std::vector<float> blended(grey.width + taps, 0.0f);
    for (std::uint32_t y = 0; y < height; ++y) {
        std::fill(blended.begin(), blended.end(), 0.0f);  // the padding stays zero
        const auto& w = vertical.weights[y];
        for (std::size_t k = 0; k < w.size(); ++k) {
            const std::uint8_t* src = grey.row(vertical.first[y] + std::uint32_t(k));
            const float weight = w[k];
            for (std::uint32_t x = 0; x < grey.width; ++x) {
                blended[x] += weight * float(src[std::size_t(x) * grey.channels]);
            }
        }
        std::uint8_t* dst = out.row(y);
        for (std::uint32_t x = 0; x < width; ++x) {
            const float* s = blended.data() + horizontal.first[x];
            const float* hw = flat_weights.data() + std::size_t(x) * taps;
            float v = 0;
            for (std::size_t k = 0; k < taps; ++k) v += hw[k] * s[k];
            dst[x] = std::uint8_t(std::clamp(v + 0.5f, 0.0f, 255.0f));
        }
    }
}

Image resample_triangle(const ImageView& grey, std::uint32_t width, std::uint32_t height) {
    Image out(width, height, 1);
    resample_triangle_into(grey, width, height, out);
    return out;
}

}  // namespace lumora::omr
