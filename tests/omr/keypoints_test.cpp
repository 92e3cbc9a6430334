#include <gtest/gtest.h>

#include <random>

#include "omr/brief.hpp"
#include "omr/fast.hpp"
#include "sheet_drawing.hpp"

namespace lumora::omr {
namespace {

// Largest threshold at which the corner passes, by trying every one.
int score_by_scan(const Image& img, std::uint32_t x, std::uint32_t y) {
    int best = -1;
    for (int t = 20; t <= 255; ++t) {
        if (fast_passes(img, x, y, t)) best = t;
    }
    return best;
}

TEST(Fast, BisectedScoresEqualTheLargestPassingThreshold) {
    std::mt19937 rng(7);
    Image img(60, 60, 1);
    for (auto& p : img.pixels) p = std::uint8_t(rng() % 256);
    const auto corners = fast_corners(img);
    ASSERT_GT(corners.size(), 50u);
    for (const Corner& c : corners) {
        ASSERT_GE(c.x, 3u);
        ASSERT_LT(c.x, 57u);
        ASSERT_EQ(int(c.score), score_by_scan(img, c.x, c.y)) << c.x << "," << c.y;
    }
}

TEST(Fast, FindsTheCornersOfADarkSquareButNotItsEdges) {
    Image img(40, 40, 1, 220);
    testing::fill_rect(img, 10, 10, 30, 30, 30);
    EXPECT_TRUE(fast_passes(img, 10, 10, 20));   // corner pixel: the bright arc is long
    EXPECT_FALSE(fast_passes(img, 20, 10, 20));  // middle of the top edge: 7 bright pixels only
    EXPECT_FALSE(fast_passes(img, 20, 20, 20));  // inside
}

TEST(Keypoints, KeepOnlyCornersTwentyPixelsInsideStrongestFirst) {
    Image img(120, 120, 1, 230);
    testing::fill_rect(img, 5, 5, 15, 15, 20);      // corners within 20 px of the border
    testing::fill_rect(img, 40, 40, 60, 60, 20);    // strong contrast
    testing::fill_rect(img, 70, 70, 90, 90, 190);   // weak contrast
    const auto keypoints = detect_keypoints(img);
    ASSERT_FALSE(keypoints.empty());
    std::vector<std::uint8_t> scores;
    for (const Keypoint& k : keypoints) {
        EXPECT_GE(k.x, 20u);
        EXPECT_GE(k.y, 20u);
        EXPECT_LT(k.x + 20, img.width);
        EXPECT_LT(k.y + 20, img.height);
        const auto corners = fast_corners(img);
        for (const Corner& c : corners) {
            if (c.x == k.x && c.y == k.y) scores.push_back(c.score);
        }
    }
    ASSERT_EQ(scores.size(), keypoints.size());
    EXPECT_TRUE(std::is_sorted(scores.rbegin(), scores.rend()));
    EXPECT_GE(keypoints.front().x, 39u);
    EXPECT_LE(keypoints.front().x, 61u);
    EXPECT_GE(keypoints.back().x, 69u);  // the weak square comes last
}

TEST(TestPairs, AreTheSameOnEveryCallAndInsideThePatch) {
    const auto first = brief_test_pairs();
    const auto second = brief_test_pairs();
    ASSERT_EQ(first.size(), 256u);
    double mean = 0;
    for (std::size_t k = 0; k < first.size(); ++k) {
        EXPECT_EQ(first[k].x0, second[k].x0);
        EXPECT_EQ(first[k].y0, second[k].y0);
        EXPECT_EQ(first[k].x1, second[k].x1);
        EXPECT_EQ(first[k].y1, second[k].y1);
        for (std::uint32_t v : {first[k].x0, first[k].y0, first[k].x1, first[k].y1}) {
            EXPECT_LE(v, 30u);
            mean += v;
        }
    }
    // Gaussian around the patch centre 15.5, truncated: the mean sits near 15.
    mean /= 1024;
    EXPECT_NEAR(mean, 15.0, 0.8);
}

TEST(Brief, PacksTheFirstTestIntoTheMostSignificantBit) {
    Image img(64, 64, 1, 200);
    auto pairs = std::vector<TestPair>(2);
    pairs[0] = {5, 5, 25, 25};  // first box darker → bit 0 set
    pairs[1] = {25, 25, 5, 5};  // reversed → bit 1 clear
    const Keypoint kp{32, 32};
    testing::fill_rect(img, 32 - 15 + 5 - 2, 32 - 15 + 5 - 2, 32 - 15 + 5 + 3, 32 - 15 + 5 + 3, 50);
    const auto d = brief_descriptors(img, {kp}, pairs);
    ASSERT_TRUE(d) << d.error();
    EXPECT_EQ(d->at(0).bits[0], std::uint64_t(1) << 63);
    EXPECT_EQ(d->at(0).bits[1], 0u);
    Descriptor other = d->at(0);
    other.bits[3] = 0b1011;
    EXPECT_EQ(hamming_distance(d->at(0), other), 3);
}

TEST(Brief, AKeypointNearTheBorderFailsTheWholeStep) {
    const Image img(64, 64, 1, 200);
    const auto pairs = brief_test_pairs();
    EXPECT_TRUE(brief_descriptors(img, {{16, 16}, {48, 48}}, pairs));
    EXPECT_FALSE(brief_descriptors(img, {{32, 32}, {15, 32}}, pairs));
    EXPECT_FALSE(brief_descriptors(img, {{32, 32}, {49, 32}}, pairs));  // 49 + 15 ≥ 64
    EXPECT_FALSE(brief_descriptors(img, {{32, 49}}, pairs));
}

}  // namespace
}  // namespace lumora::omr
