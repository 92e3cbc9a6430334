#include "omr/image/quarter_turn.hpp"

#include <gtest/gtest.h>

#include <random>

namespace lumora::omr {
namespace {

TEST(QuarterTurn, EveryPixelLandsWhereTurnPointSendsIt) {
    // Sizes below, at and past the eight-pixel blocks and the 64-pixel tiles of the grey turns, in
    // both directions; one, three and four channels (the last goes pixel by pixel); turn counts
    // outside 0..3 included.
    struct Size {
        std::uint32_t w, h;
    };
    const Size sizes[] = {{1, 1}, {7, 5}, {8, 8}, {9, 17}, {64, 64}, {70, 13}, {131, 67}, {16, 200}};
    std::mt19937 rng(21);
    for (const Size size : sizes) {
        for (const std::uint32_t channels : {1u, 3u, 4u}) {
            Image src(size.w, size.h, channels);
            for (auto& v : src.pixels) v = std::uint8_t(rng());
            for (const int turns : {0, 1, 2, 3, -1, 5}) {
                Image dst;
                turn_image(src, turns, dst);
                const bool swap = normal_turns(turns) % 2 == 1;
                ASSERT_EQ(dst.width, swap ? size.h : size.w);
                ASSERT_EQ(dst.height, swap ? size.w : size.h);
                ASSERT_EQ(dst.channels, channels);
                for (std::uint32_t y = 0; y < size.h; ++y) {
                    for (std::uint32_t x = 0; x < size.w; ++x) {
                        const PointF p = turn_point({double(x), double(y)}, turns, size.w, size.h);
                        for (std::uint32_t c = 0; c < channels; ++c) {
                            ASSERT_EQ(dst.at(std::uint32_t(p.x), std::uint32_t(p.y), c), src.at(x, y, c))
                                << size.w << "x" << size.h << " c" << channels << " turns " << turns << " at " << x << "," << y;
                        }
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace lumora::omr
