#include "omr/read/ink.hpp"

#include <gtest/gtest.h>

#include <random>

#include "sheet_drawing.hpp"

namespace lumora::omr {
namespace {

using testing::fill_rect;

struct ThresholdCase {
    const char* what;
    std::uint8_t dark, light;
    std::uint8_t expected;
};

class InkThreshold : public ::testing::TestWithParam<ThresholdCase> {};

// Half the box dark, half light: Otsu splits at the dark level itself (the lower class includes the
// candidate level, the first maximum wins), then the 120..220 clamp applies.
TEST_P(InkThreshold, SplitsTwoLevelsAndClamps) {
    const auto& c = GetParam();
    Image img(40, 20, 1, c.light);
    fill_rect(img, 0, 0, 20, 20, c.dark);
    EXPECT_EQ(ink_threshold(img, 0, 0, 40, 20), c.expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Levels, InkThreshold,
                         ::testing::Values(ThresholdCase{"split inside the range", 150, 240, 150},
                                           ThresholdCase{"dark below 120 clamps up", 30, 250, 120},
                                           ThresholdCase{"light pair clamps down", 230, 250, 220},
                                           ThresholdCase{"a uniform box has level 0", 200, 200, 120}));

TEST(InkThreshold, EmptyOrInvertedBoxesGive220) {
    Image img(10, 10, 1, 0);
    EXPECT_EQ(ink_threshold(img, 5, 5, 5, 9), 220);     // x0 == x1
    EXPECT_EQ(ink_threshold(img, 8, 0, 3, 9), 220);     // inverted
    EXPECT_EQ(ink_threshold(img, 20, 20, 30, 30), 220); // off the image: x1 clamps to 9 < x0
}

TEST(InkThreshold, BoxExcludesItsRightAndBottomEdges) {
    // Column 10 is dark but lies on x1, which is excluded: the box is uniform.
    Image img(20, 10, 1, 240);
    fill_rect(img, 10, 0, 11, 10, 100);
    EXPECT_EQ(ink_threshold(img, 0, 0, 10, 10), 120);
    EXPECT_EQ(ink_threshold(img, 0, 0, 11, 10), 120);  // 100 < 120 clamps; now it is seen
    fill_rect(img, 10, 0, 11, 10, 170);
    EXPECT_EQ(ink_threshold(img, 0, 0, 11, 10), 170);
}

TEST(InkCentroid, IsTheDarknessWeightedMeanOfTheWindowWideOrNarrowGreyOrNot) {
    // Against the weights summed pixel by pixel: windows of a few pixels, of a bubble, and one
    // wider than 2048 pixels; a grey page and the first channel of an RGB one.
    std::mt19937 rng(4);
    Image grey(2600, 40, 1), rgb(2600, 40, 3);
    for (std::size_t i = 0; i < grey.pixels.size(); ++i) {
        grey.pixels[i] = std::uint8_t(rng() % 256);
        rgb.pixels[3 * i] = grey.pixels[i];
        rgb.pixels[3 * i + 1] = std::uint8_t(rng() % 256);
    }
    struct Window {
        std::int64_t x0, x1, y0, y1;
    };
    for (const Window w : {Window{3, 5, 2, 4}, Window{100, 160, 0, 39}, Window{10, 2590, 5, 30}}) {
        double weight = 0, wx = 0, wy = 0;
        for (std::int64_t y = w.y0; y <= w.y1; ++y) {
            for (std::int64_t x = w.x0; x <= w.x1; ++x) {
                const int g = grey.at(std::uint32_t(x), std::uint32_t(y));
                const double v = g < 150 ? 150 - g : 0;
                weight += v;
                wx += v * double(x);
                wy += v * double(y);
            }
        }
        for (const Image* page : {&grey, &rgb}) {
            const auto c = ink_centroid(*page, w.x0, w.x1, w.y0, w.y1, 150);
            ASSERT_TRUE(c);
            EXPECT_EQ(c->x, wx / weight) << w.x0 << ".." << w.x1;
            EXPECT_EQ(c->y, wy / weight) << w.x0 << ".." << w.x1;
        }
    }
    EXPECT_FALSE(ink_centroid(Image(8, 8, 1, 200), 0, 7, 0, 7, 150));  // no ink
}

}  // namespace
}  // namespace lumora::omr
