#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "omr/blank/brief.hpp"
#include "omr/blank/descriptor_blocks.hpp"
#include "omr/blank/fast.hpp"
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

TEST(Fast, CornersAreExactlyThePassingPixelsWithTheLargestPassingThreshold) {
    // Noise of full range, and noise of small amplitude around mid grey where most pixels fail the
    // test narrowly; rows shorter than one 64-pixel stretch and rows of several with a partial last
    // one; a second channel layout goes through the gathered-row path.
    std::mt19937 rng(7);
    for (const std::uint32_t width : {60u, 150u}) {
        for (const int amplitude : {256, 70}) {
            Image img(width, 60, 1);
            for (auto& p : img.pixels) p = std::uint8_t(amplitude == 256 ? rng() % 256 : 100 + rng() % amplitude);
            const auto corners = fast_corners(img);
            ASSERT_GT(corners.size(), 20u);
            std::size_t next = 0;
            for (std::uint32_t y = 3; y < 57; ++y) {
                for (std::uint32_t x = 3; x + 3 < width; ++x) {
                    if (!fast_passes(img, x, y, 20)) continue;
                    ASSERT_LT(next, corners.size());
                    ASSERT_EQ(corners[next].x, x);
                    ASSERT_EQ(corners[next].y, y);
                    ASSERT_EQ(int(corners[next].score), score_by_scan(img, x, y)) << x << "," << y;
                    ++next;
                }
            }
            EXPECT_EQ(next, corners.size());
            Image rgb(width, 60, 3);
            for (std::size_t i = 0; i < img.pixels.size(); ++i) rgb.pixels[3 * i] = img.pixels[i];
            const auto from_rgb = fast_corners(rgb);  // the first channel is tested
            ASSERT_EQ(from_rgb.size(), corners.size());
            for (std::size_t i = 0; i < corners.size(); ++i) EXPECT_EQ(from_rgb[i].score, corners[i].score);
        }
    }
}

TEST(Fast, FindsAnArcOfExactlyNineWhereverItStarts) {
    // One centre per start position and direction, with just nine circle pixels 21 levels brighter
    // (or darker) on a background 10 levels away: no other pixel comes near passing, and each centre
    // sits alone in a stretch of 64 pixels tested together.
    constexpr int kCircle[16][2] = {{0, -3}, {1, -3}, {2, -2}, {3, -1}, {3, 0},  {3, 1},  {2, 2},  {1, 3},
                                    {0, 3},  {-1, 3}, {-2, 2}, {-3, 1}, {-3, 0}, {-3, -1}, {-2, -2}, {-1, -3}};
    Image img(2100, 20, 1, 110);
    std::vector<std::uint32_t> centres;
    for (const int direction : {1, -1}) {
        for (int start = 0; start < 16; ++start) {
            const std::uint32_t x = 33 + 64 * std::uint32_t(centres.size()), y = 10;
            centres.push_back(x);
            const int centre = 110 - 10 * direction;
            img.pixels[y * img.width + x] = std::uint8_t(centre);
            for (int i = 0; i < 9; ++i) {
                const auto& offset = kCircle[(start + i) % 16];
                img.pixels[(y + offset[1]) * img.width + x + offset[0]] = std::uint8_t(centre + 21 * direction);
            }
        }
    }
    const auto corners = fast_corners(img);
    ASSERT_EQ(corners.size(), centres.size());
    for (std::size_t i = 0; i < centres.size(); ++i) {
        EXPECT_EQ(corners[i].x, centres[i]);
        EXPECT_EQ(corners[i].y, 10u);
        EXPECT_EQ(int(corners[i].score), 20);  // the arc is 21 levels away: it passes up to 20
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

TEST(Keypoints, AreTheStrongestOfAllCornersWhetherFoundByTheStrongSearchOrTheFullOne) {
    // Random blocks in full contrast give thousands of corners scoring over 100 (the short search);
    // in low contrast none score that high and the full search runs. Either way the keypoints are
    // the first 1500 of every corner in order of score, y, x.
    for (const auto& [dark, light] : {std::pair{10, 245}, {100, 150}}) {
        std::mt19937 rng(21);
        Image img(320, 300, 1);
        for (std::uint32_t by = 0; by < 300; by += 4) {
            for (std::uint32_t bx = 0; bx < 320; bx += 4) {
                const std::uint8_t v = std::uint8_t(rng() % 2 ? dark : light);
                testing::fill_rect(img, bx, by, bx + 4, by + 4, v);
            }
        }
        std::vector<Corner> all;
        for (const Corner& c : fast_corners(img)) {
            if (c.x >= 20 && c.y >= 20 && c.x + 20 < img.width && c.y + 20 < img.height) all.push_back(c);
        }
        ASSERT_GT(all.size(), 1500u);
        std::stable_sort(all.begin(), all.end(), [](const Corner& a, const Corner& b) {
            if (a.score != b.score) return a.score > b.score;
            return a.y != b.y ? a.y < b.y : a.x < b.x;
        });
        const auto keypoints = detect_keypoints(img);
        ASSERT_EQ(keypoints.size(), 1500u);
        for (std::size_t i = 0; i < keypoints.size(); ++i) {
            ASSERT_EQ(keypoints[i].x, all[i].x) << i;
            ASSERT_EQ(keypoints[i].y, all[i].y) << i;
        }
        if (dark == 100) EXPECT_LT(all.front().score, 100);  // the full search was needed
        else EXPECT_GE(all[1499].score, 100);                  // the short search sufficed
    }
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

TEST(Brief, NearestTwoAgreesWithPairwiseDistances) {
    // Descriptors a few bit flips apart, so that equal distances (ties for best and second) occur;
    // from no candidate to a few blocks of eight with a partial last block, scanned one by one and
    // in blocks.
    std::mt19937_64 rng(3);
    Descriptor base;
    for (auto& w : base.bits) w = rng();
    const auto near_base = [&] {
        Descriptor d = base;
        for (int flips = int(rng() % 6); flips > 0; --flips) d.bits[rng() % 4] ^= std::uint64_t(1) << (rng() % 64);
        return d;
    };
    for (int trial = 0; trial < 200; ++trial) {
        const Descriptor query = near_base();
        std::vector<Descriptor> candidates(trial % 21);
        for (auto& c : candidates) c = near_base();
        int best = 1 << 30, second = 1 << 30;
        std::size_t best_index = 0;
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            const int d = hamming_distance(query, candidates[i]);
            if (d < best) {
                second = best;
                best = d;
                best_index = i;
            } else if (d < second) {
                second = d;
            }
        }
        const DescriptorBlocks blocks(candidates);
        for (const NearestTwo& nearest : {nearest_two(query, candidates), blocks.nearest_two(query)}) {
            ASSERT_EQ(nearest.best, best);
            ASSERT_EQ(nearest.second, second);
            if (!candidates.empty()) {
                ASSERT_EQ(nearest.best_index, best_index);
            }
        }
    }
}

TEST(Brief, BitsCompareTheMeansOfTheTwoBoxesClippedToTheImage) {
    // Against the mean of each 5 by 5 box counted pixel by pixel, for keypoints in the middle of the
    // image and at the closest allowed distance from every border (where boxes are clipped).
    std::mt19937 rng(9);
    Image img(50, 44, 1);
    for (auto& p : img.pixels) p = std::uint8_t(rng() % 256);
    const auto pairs = brief_test_pairs();
    const auto box_mean = [&](int cx, int cy) {
        double sum = 0, count = 0;
        for (int y = std::max(cy - 2, 0); y <= std::min(cy + 2, int(img.height) - 1); ++y) {
            for (int x = std::max(cx - 2, 0); x <= std::min(cx + 2, int(img.width) - 1); ++x) {
                sum += img.at(std::uint32_t(x), std::uint32_t(y));
                ++count;
            }
        }
        return sum / count;
    };
    const std::vector<Keypoint> keypoints{{25, 22}, {16, 16}, {34, 28}, {16, 28}, {34, 16}, {20, 21}};
    const auto descriptors = brief_descriptors(img, keypoints, pairs);
    ASSERT_TRUE(descriptors) << descriptors.error();
    for (std::size_t n = 0; n < keypoints.size(); ++n) {
        const int left = int(keypoints[n].x) - 15, top = int(keypoints[n].y) - 15;
        for (std::size_t k = 0; k < 256; ++k) {
            const bool expected = box_mean(left + int(pairs[k].x0), top + int(pairs[k].y0)) <
                                  box_mean(left + int(pairs[k].x1), top + int(pairs[k].y1));
            const bool bit = (descriptors->at(n).bits[k / 64] >> (63 - k % 64)) & 1;
            ASSERT_EQ(bit, expected) << "keypoint " << n << " test " << k;
        }
    }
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
