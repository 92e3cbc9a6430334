#include "omr/image/image_convert.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace lumora::omr {
namespace {

TEST(ImageConvert, GreyOfEveryColourIsTheTruncatedBt709Sum) {
    // The vectorised conversion works in single precision; every one of the 2^24 colours must give
    // exactly the integer formula. One red value per batch of 65536 green/blue pairs.
    std::vector<std::uint8_t> rgb(3 * 65536), grey(65536);
    for (unsigned r = 0; r < 256; ++r) {
        for (unsigned gb = 0; gb < 65536; ++gb) {
            rgb[3 * gb] = std::uint8_t(r);
            rgb[3 * gb + 1] = std::uint8_t(gb >> 8);
            rgb[3 * gb + 2] = std::uint8_t(gb & 0xff);
        }
        rgb_to_grey(rgb.data(), 65536, grey.data());
        for (unsigned gb = 0; gb < 65536; ++gb) {
            const unsigned g = gb >> 8, b = gb & 0xff;
            ASSERT_EQ(grey[gb], (2126 * r + 7152 * g + 722 * b) / 10000) << "r " << r << " g " << g << " b " << b;
        }
    }
}

TEST(ImageConvert, RowsOfAnyLengthConvertToTheEnd) {
    // Blocks of 64 and of 16 pixels, the pixels after the last whole block, and rows that end within
    // the 16 bytes a block's load reads beyond its pixels.
    std::mt19937 rng(8);
    for (const std::size_t pixels : {1u, 16u, 21u, 22u, 23u, 38u, 63u, 64u, 65u, 127u, 200u}) {
        std::vector<std::uint8_t> rgb(3 * pixels), grey(pixels + 1, 7);
        for (auto& v : rgb) v = std::uint8_t(rng());
        rgb_to_grey(rgb.data(), pixels, grey.data());
        for (std::size_t i = 0; i < pixels; ++i) ASSERT_EQ(grey[i], bt709_luma(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2])) << i;
        EXPECT_EQ(grey[pixels], 7) << "wrote past the end, " << pixels;
    }
}

TEST(ImageConvert, GreyPagesStayAsTheyAreAndRgbPagesConvert) {
    Image rgb(2, 1, 3);
    rgb.pixels = {255, 255, 255, 10, 200, 30};
    const Image grey = to_grey(rgb);
    ASSERT_EQ(grey.channels, 1u);
    EXPECT_EQ(grey.pixels, (std::vector<std::uint8_t>{255, 147}));  // (2126·10 + 7152·200 + 722·30) / 10000
    EXPECT_EQ(to_grey(grey).pixels, grey.pixels);
    EXPECT_EQ(to_rgb(grey).pixels, (std::vector<std::uint8_t>{255, 255, 255, 147, 147, 147}));
}

// The softening of black-and-white pages: a thin line becomes a grey band three pixels wide (what a
// grey scanner shows around print), a black area keeps its inside and its extent by the majority
// rule that reads grey below 140 as dark, and a page of one level is unchanged.
TEST(ImageConvert, BoxBlurTurnsThinLinesIntoGreyBandsAndKeepsAreas) {
    Image line(7, 5, 1, 255);
    for (std::uint32_t y = 0; y < 5; ++y) line.at(3, y) = 0;
    std::vector<std::uint16_t> scratch;
    box_blur_3x3(line, scratch);
    EXPECT_EQ(line.at(2, 2), 170);  // two thirds paper: (6 · 255 + 3 · 0) / 9
    EXPECT_EQ(line.at(3, 2), 170);
    EXPECT_EQ(line.at(4, 2), 170);
    EXPECT_EQ(line.at(1, 2), 255);
    EXPECT_EQ(line.at(3, 0), 170);  // the border row repeats itself

    Image block(9, 9, 1, 255);
    for (std::uint32_t y = 2; y < 7; ++y) {
        for (std::uint32_t x = 2; x < 7; ++x) block.at(x, y) = 0;
    }
    box_blur_3x3(block, scratch);
    int dark = 0;
    for (const auto p : block.pixels) dark += p < 140;
    EXPECT_EQ(block.at(4, 4), 0);
    EXPECT_EQ(dark, 21);  // the 5 × 5 square less its four corners (three of nine neighbours black)

    Image paper(4, 3, 1, 255);
    box_blur_3x3(paper, scratch);
    EXPECT_EQ(paper.pixels, std::vector<std::uint8_t>(12, 255));
}

}  // namespace
}  // namespace lumora::omr
