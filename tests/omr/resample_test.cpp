#include "omr/image/resample.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace lumora::omr {
namespace {

TEST(Resample, FlatImagesStayFlatAtAnySize) {
    const Image flat(37, 23, 1, 173);
    for (const auto& [w, h] : {std::pair{37u, 23u}, {18u, 11u}, {74u, 46u}, {25u, 40u}, {1u, 1u}}) {
        const Image out = resample_triangle(flat, w, h);
        ASSERT_EQ(out.width, w);
        ASSERT_EQ(out.height, h);
        for (const auto v : out.pixels) ASSERT_EQ(v, 173) << w << "x" << h;
    }
}

TEST(Resample, ShrinkingAveragesFineDetailAndEnlargingKeepsEdgesInPlace) {
    // Columns alternating black and white, halved: every source pixel contributes, so the result is
    // an even grey rather than one of the two.
    Image stripes(40, 4, 1);
    for (std::uint32_t y = 0; y < 4; ++y) {
        for (std::uint32_t x = 0; x < 40; ++x) stripes.at(x, y) = x % 2 ? 255 : 0;
    }
    const Image half = resample_triangle(stripes, 20, 2);
    for (std::uint32_t x = 2; x < 18; ++x) EXPECT_NEAR(half.at(x, 1), 128, 2) << x;

    // A dark left half doubled in width: the edge moves from x = 10 to x = 20.
    Image edge(20, 3, 1, 255);
    for (std::uint32_t y = 0; y < 3; ++y) {
        for (std::uint32_t x = 0; x < 10; ++x) edge.at(x, y) = 0;
    }
    const Image wide = resample_triangle(edge, 40, 3);
    EXPECT_EQ(wide.at(17, 1), 0);
    EXPECT_EQ(wide.at(22, 1), 255);
    EXPECT_GT(wide.at(20, 1), wide.at(19, 1));
}

TEST(Resample, AViewWithSeveralChannelsResamplesItsFirstChannel) {
    std::mt19937 rng(5);
    Image grey(31, 17, 1), rgb(31, 17, 3);
    for (std::size_t i = 0; i < grey.pixels.size(); ++i) {
        grey.pixels[i] = std::uint8_t(rng());
        rgb.pixels[3 * i] = grey.pixels[i];
        rgb.pixels[3 * i + 1] = std::uint8_t(rng());
    }
    for (const auto& [w, h] : {std::pair{20u, 11u}, {47u, 26u}}) {
        EXPECT_EQ(resample_triangle(grey, w, h).pixels, resample_triangle(ImageView(rgb), w, h).pixels);
    }
}

// The filter written out pixel by pixel: triangle weights over the source pixels within the
// widened support (each tap's weight, in float, divided by their exact total), rows blended first, then
// columns, every sum taken in tap order from zero, rounded half up and clamped.
Image resample_by_definition(const Image& in, std::uint32_t width, std::uint32_t height) {
    struct Tap {
        std::uint32_t index;
        float weight;
    };
    const auto taps_of = [](std::uint32_t in_size, std::uint32_t out_size, std::uint32_t o) {
        const double ratio = double(in_size) / out_size, widen = std::max(ratio, 1.0);
        const double centre = (o + 0.5) * ratio;
        const auto left = std::int64_t(std::clamp(std::floor(centre - widen), 0.0, double(in_size - 1)));
        const auto right = std::int64_t(std::clamp(std::ceil(centre + widen), double(left + 1), double(in_size)));
        std::vector<double> w;
        double total = 0;
        for (auto i = left; i < right; ++i) {
            const double v = std::max(0.0, 1.0 - std::abs((i + 0.5 - centre) / widen));
            w.push_back(float(v));
            total += v;
        }
        std::vector<Tap> taps;
        for (std::size_t k = 0; k < w.size(); ++k) {
            const double weight = total > 0 ? w[k] : (k == 0 ? 1.0 : 0.0);
            taps.push_back({std::uint32_t(left + std::int64_t(k)), float(weight / (total > 0 ? total : 1.0))});
        }
        return taps;
    };
    Image out(width, height, 1);
    std::vector<float> blended(in.width);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < in.width; ++x) {
            float sum = 0;
            for (const Tap& t : taps_of(in.height, height, y)) sum += t.weight * float(in.at(x, t.index));
            blended[x] = sum;
        }
        for (std::uint32_t x = 0; x < width; ++x) {
            float sum = 0;
            for (const Tap& t : taps_of(in.width, width, x)) sum += t.weight * blended[t.index];
            out.at(x, y) = std::uint8_t(std::clamp(sum + 0.5f, 0.0f, 255.0f));
        }
    }
    return out;
}

TEST(Resample, EqualsTheFilterWrittenOutPixelByPixel) {
    // Noise, shrunk by 1.5 and 2 (300 and 400 dpi scans brought to 200 dpi) and by other factors
    // (up to 3.8, past the widest vector path), kept, and
    // enlarged; widths that leave a partial block of sixteen output pixels.
    std::mt19937 rng(11);
    Image noise(301, 23, 1);
    for (auto& p : noise.pixels) p = std::uint8_t(rng());
    for (const std::uint32_t width : {201u, 200u, 150u, 97u, 80u, 301u, 420u, 700u}) {
        const Image fast = resample_triangle(noise, width, 15);
        const Image plain = resample_by_definition(noise, width, 15);
        ASSERT_EQ(fast.pixels, plain.pixels) << "width " << width;
    }
}

}  // namespace
}  // namespace lumora::omr
