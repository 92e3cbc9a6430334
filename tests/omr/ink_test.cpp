#include "omr/ink.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace lumora::omr
