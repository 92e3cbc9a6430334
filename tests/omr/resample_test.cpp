#include "omr/resample.hpp"

#include <gtest/gtest.h>

#include <random>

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

}  // namespace
}  // namespace lumora::omr
