#include "omr/align/blobs.hpp"

#include <gtest/gtest.h>

#include <random>

#include "omr/ascii_image.hpp"

namespace lumora::omr {
namespace {

using testing::ascii_image;

TEST(DarkBlobs, ComponentsComeInRasterOrderOfTheirFirstPixel) {
    // The U's two arms get separate labels until the bottom row joins them; the bar on the right
    // starts after the U's first pixel, so it comes second. The lone pixel is too small to count.
    const Image img = ascii_image({
        "#..#..####",
        "#..#..####",
        "####......",
        "........#.",
    });
    const auto blobs = find_dark_blobs(img, 5, 2, 10, 10);
    ASSERT_EQ(blobs.size(), 2u);
    EXPECT_EQ(blobs[0].area, 8u);
    EXPECT_EQ(blobs[0].width, 4u);
    EXPECT_EQ(blobs[0].height, 3u);
    EXPECT_DOUBLE_EQ(blobs[0].x, 1.5);
    EXPECT_DOUBLE_EQ(blobs[0].y, 1.25);
    EXPECT_EQ(blobs[1].area, 8u);
    EXPECT_DOUBLE_EQ(blobs[1].x, 7.5);
    EXPECT_DOUBLE_EQ(blobs[1].y, 0.5);
}

TEST(DarkBlobs, DiagonalNeighboursJoinAndWindowsClipAtThePageEdges) {
    const Image img = ascii_image({
        "#.........",
        ".#........",
        "..#.......",
        "...#....##",
        "........##",
    });
    // Window from (-5, -5) to (4, 4) starts at 0: the diagonal is one 8-connected blob of 4 pixels.
    auto blobs = find_dark_blobs(img, 0, 0, 4, 4);
    ASSERT_EQ(blobs.size(), 1u);
    EXPECT_EQ(blobs[0].area, 4u);
    EXPECT_DOUBLE_EQ(blobs[0].x, 1.5);
    // A window reaching past the right and bottom edges is clipped to the page.
    blobs = find_dark_blobs(img, 9, 4, 3, 3);
    ASSERT_EQ(blobs.size(), 1u);
    EXPECT_DOUBLE_EQ(blobs[0].x, 8.5);
    EXPECT_DOUBLE_EQ(blobs[0].y, 3.5);
    // Empty windows.
    EXPECT_TRUE(find_dark_blobs(img, 20, 20, 3, 3).empty());
    EXPECT_TRUE(find_dark_blobs(img, 5, 2, 0, 3).empty());
}

TEST(DarkBlobs, OtsuTakesTheFirstBestSplit) {
    std::array<std::uint64_t, 256> h{};
    h[50] = 100;
    h[200] = 100;
    EXPECT_EQ(otsu_level(h), 50);  // every level from 50 to 199 splits equally well
    h = {};
    h[255] = 10;
    EXPECT_EQ(otsu_level(h), 0);  // nothing to split
    // Mid grey counts as ink next to paper, as paper next to black.
    EXPECT_EQ(find_dark_blobs(ascii_image({"++..", "++.."}), 2, 1, 2, 1).size(), 1u);
}

// Otsu's level as its definition reads: every level from 0 to 255 in turn, the first best kept.
std::uint8_t otsu_by_definition(const std::array<std::uint64_t, 256>& h) {
    double total = 0, weighted_total = 0;
    for (int v = 0; v < 256; ++v) {
        total += double(h[v]);
        weighted_total += double(v) * double(h[v]);
    }
    double below = 0, weighted_below = 0, best = -1;
    int level = 0;
    for (int t = 0; t < 256; ++t) {
        below += double(h[t]);
        weighted_below += double(t) * double(h[t]);
        const double above = total - below;
        double between = 0;
        if (below > 0 && above > 0) {
            const double mb = weighted_below / below, ma = (weighted_total - weighted_below) / above;
            between = below * above * (mb - ma) * (mb - ma);
        }
        if (between > best) {
            best = between;
            level = t;
        }
    }
    return std::uint8_t(level);
}

TEST(DarkBlobs, OtsuMatchesItsDefinitionOnRandomHistograms) {
    // Sparse and dense histograms, with and without the extreme bins 0 and 255, and ties.
    std::mt19937 rng(11);
    for (int trial = 0; trial < 2000; ++trial) {
        std::array<std::uint64_t, 256> h{};
        const int bins = 1 + int(rng() % (trial % 3 ? 40 : 400));
        for (int k = 0; k < bins; ++k) h[rng() % 256] += 1 + rng() % (trial % 2 ? 3 : 500);
        if (trial % 7 == 0) h[0] += 5;
        if (trial % 11 == 0) h[255] += 5;
        ASSERT_EQ(otsu_level(h), otsu_by_definition(h)) << "trial " << trial;
    }
}

TEST(DarkBlobs, MarkerTestBoundaries) {
    const struct {
        std::uint32_t w, h, area;
        bool marker;
    } cases[] = {
        {15, 15, 225, true},  {14, 15, 210, false}, {15, 14, 210, false}, {20, 30, 600, true},
        {20, 31, 620, false}, {15, 15, 28, true},   {15, 15, 26, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_marker(Blob{0, 0, c.area, c.w, c.h}), c.marker) << c.w << "x" << c.h << " area " << c.area;
    }
    EXPECT_DOUBLE_EQ(marker_fill(Blob{0, 0, 5, 0, 0}), 5.0);
}

TEST(DarkBlobs, MarkerLocatorPrefersMarkersAndFallsBackToAnyBlob) {
    Image img(200, 100, 1, 255);
    testing::fill_square(img, 150, 50, 20);     // a marker, far
    testing::fill_disc(img, 60, 50, 3);         // a dot, near
    auto hit = locate_marker(img, 50, 50, 120);
    ASSERT_TRUE(hit);
    EXPECT_NEAR(hit->x, 149.5, 1e-9);
    EXPECT_NEAR(hit->fill, 1.0, 1e-9);
    hit = locate_marker(img, 50, 50, 30);  // the marker is outside the window: the dot is taken
    ASSERT_TRUE(hit);
    EXPECT_NEAR(hit->x, 60, 0.5);
    EXPECT_FALSE(locate_marker(Image(50, 50, 1, 255), 25, 25, 20));
}

}  // namespace
}  // namespace lumora::omr
