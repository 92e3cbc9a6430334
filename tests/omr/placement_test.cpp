#include "omr/blank/placement.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "sheet_drawing.hpp"

namespace lumora::omr {
namespace {

TEST(DifferenceFillRatio, CountsSamplesAtLeastFortyLevelsDarker) {
    const Image blank(50, 50, 1, 200);
    struct Case {
        std::uint8_t scan;
        double expected;
    };
    for (const Case c : {Case{161, 0.0}, Case{160, 1.0}, Case{230, 0.0}, Case{0, 1.0}}) {
        const Image scan(50, 50, 1, c.scan);
        EXPECT_DOUBLE_EQ(difference_fill_ratio(blank, {25, 25}, 20, scan, {25, 25}, 20), c.expected) << int(c.scan);
    }
}

TEST(DifferenceFillRatio, SamplesOffTheScanCountButAreNeverDark) {
    const Image blank(50, 50, 1, 200);
    const Image scan(50, 50, 1, 0);
    // Centred on the scan's left edge: about half of the 408 samples fall at negative x.
    const double edge = difference_fill_ratio(blank, {25, 25}, 20, scan, {0, 25}, 20);
    EXPECT_GT(edge, 0.4);
    EXPECT_LT(edge, 0.6);
    // Blank samples off the blank read white (255), so a dark scan there still counts.
    EXPECT_DOUBLE_EQ(difference_fill_ratio(blank, {-100, -100}, 20, scan, {25, 25}, 20), 1.0);
}

// The ratio by its definition, sample by sample: 24 × 24 grid points of [−1, 1]² inside the unit
// disc, scaled by 0.36 × the bubble size, rounded half away from zero; a negative position, or one
// rounded past the far edge, is off the picture: off the blank reads 255, off the scan is never dark.
double fill_by_definition(const Image& blank, PointF bc, double bs, const Image& scan, PointF sc, double ss) {
    int dark = 0, total = 0;
    const auto pixel = [](const Image& img, double x, double y) -> int {
        if (x < 0 || y < 0) return -1;
        const double rx = std::round(x), ry = std::round(y);
        if (rx >= img.width || ry >= img.height) return -1;
        return img.at(std::uint32_t(rx), std::uint32_t(ry));
    };
    for (int i = 0; i < 24; ++i) {
        for (int k = 0; k < 24; ++k) {
            const double u = 2.0 * i / 23.0 - 1.0, v = 2.0 * k / 23.0 - 1.0;
            if (u * u + v * v > 1.0) continue;
            ++total;
            const int b = pixel(blank, bc.x + 0.36 * bs * v, bc.y + 0.36 * bs * u);
            const int s = pixel(scan, sc.x + 0.36 * ss * v, sc.y + 0.36 * ss * u);
            if (s >= 0 && (b < 0 ? 255 : b) - s >= 40) ++dark;
        }
    }
    return double(dark) / total;
}

TEST(DifferenceFillRatio, AgreesWithTheDefinitionSampleBySample) {
    // Noisy pictures, centres inside and across the borders, sizes from a few pixels to bubbles
    // whose samples spread over more than 64 pixels.
    std::mt19937 rng(17);
    Image blank(90, 80, 1), scan(120, 100, 1);
    for (auto& p : blank.pixels) p = std::uint8_t(120 + rng() % 136);
    for (auto& p : scan.pixels) p = std::uint8_t(rng() % 256);
    std::uniform_real_distribution<double> x(-10, 130), y(-10, 110), size(2, 110);
    for (int trial = 0; trial < 3000; ++trial) {
        const PointF bc{x(rng) * 0.75, y(rng) * 0.8}, sc{x(rng), y(rng)};
        const double bs = size(rng), ss = size(rng);
        ASSERT_DOUBLE_EQ(difference_fill_ratio(blank, bc, bs, scan, sc, ss), fill_by_definition(blank, bc, bs, scan, sc, ss))
            << "trial " << trial;
    }
}

FieldLattice two_by_three() {
    FieldLattice lattice{"f", {}, 16};
    for (int i = 0; i < 2; ++i) {
        lattice.columns.emplace_back();
        for (int j = 0; j < 3; ++j) lattice.columns.back().push_back({30.0 + 30 * i, 30.0 + 25 * j});
    }
    return lattice;
}

TEST(LatticeScore, OneFilledBubblePerColumnScoresNearOneAnEmptySheetZero) {
    const FieldLattice lattice = two_by_three();
    const Image blank(120, 120, 1, 240);
    Image scan = blank;
    EXPECT_DOUBLE_EQ(lattice_score(lattice.columns, lattice, blank, scan, 16, {0, 0}), 0.0);
    testing::grey_disc(scan, 30, 55, 8);
    testing::grey_disc(scan, 60, 30, 8);
    EXPECT_GT(lattice_score(lattice.columns, lattice, blank, scan, 16, {0, 0}), 0.95);
    // Two marks in the first column: that column contributes nothing.
    testing::grey_disc(scan, 30, 80, 8);
    EXPECT_NEAR(lattice_score(lattice.columns, lattice, blank, scan, 16, {0, 0}), 0.5, 0.03);
}

TEST(CentroidSnap, RecoversAShiftedPrintAndLeavesASparseOneAlone) {
    const FieldLattice lattice = two_by_three();
    Image scan(140, 140, 1, 250);
    for (const auto& column : lattice.columns) {
        for (const PointF& p : column) testing::grey_ring(scan, p.x + 4, p.y - 3, 8);
    }
    const Affine snapped = centroid_snap(scan, lattice, Affine{}, 200);
    const PointF moved = map_point(snapped, lattice.columns[1][2]);
    EXPECT_NEAR(moved.x, 64, 0.3);
    EXPECT_NEAR(moved.y, 77, 0.3);

    Image sparse(140, 140, 1, 250);
    testing::grey_ring(sparse, 34, 27, 8);  // one bubble of six: fewer than half give samples
    const Affine unchanged = centroid_snap(sparse, lattice, Affine{}, 200);
    EXPECT_DOUBLE_EQ(unchanged.c, 0);
    EXPECT_DOUBLE_EQ(unchanged.f, 0);
}

TEST(Placement, FindsTheMarksButNeverMovesFurtherThanFourTenthsOfABubble) {
    const FieldLattice lattice = two_by_three();
    const Image blank(140, 140, 1, 240);
    Image scan = blank;
    // Marks 5 px right of the lattice: within reach (0.4 × 16 = 6.4).
    testing::grey_disc(scan, 35, 30, 8);
    testing::grey_disc(scan, 65, 80, 8);
    const Placement near = place_lattice(scan, sample_lattice(blank, lattice), lattice, Affine{}, false, 200);
    EXPECT_DOUBLE_EQ(near.scan_size, 16);
    EXPECT_NEAR(near.columns[0][0].x, 35, 1.01);
    EXPECT_NEAR(near.columns[1][2].y, 80, 1.01);

    Image far = blank;
    testing::grey_disc(far, 45, 30, 8);
    testing::grey_disc(far, 75, 80, 8);
    const Placement limited = place_lattice(far, sample_lattice(blank, lattice), lattice, Affine{}, false, 200);
    const double dx = limited.columns[0][0].x - 30, dy = limited.columns[0][0].y - 30;
    EXPECT_LE(std::hypot(dx, dy), 0.4 * 16 + 1e-9);
}

TEST(AffineFit, RecoversAnExactMapAndRefusesDegenerateSources) {
    const Affine truth{1.02, -0.03, 12, 0.04, 0.98, -7};
    std::vector<PointPair> pairs;
    for (const PointF p : {PointF{0, 0}, PointF{100, 10}, PointF{30, 90}, PointF{80, 80}}) {
        pairs.push_back({p, map_point(truth, p)});
    }
    const auto fit = fit_affine(pairs);
    ASSERT_TRUE(fit);
    EXPECT_NEAR(fit->a, truth.a, 1e-9);
    EXPECT_NEAR(fit->b, truth.b, 1e-9);
    EXPECT_NEAR(fit->c, truth.c, 1e-7);
    EXPECT_NEAR(fit->f, truth.f, 1e-7);

    EXPECT_FALSE(fit_affine({pairs[0], pairs[1]}));
    EXPECT_FALSE(fit_affine({{{0, 0}, {1, 1}}, {{10, 10}, {2, 2}}, {{20, 20}, {3, 3}}}));  // collinear
}

TEST(Transforms, ComposeInOrder) {
    const Affine shift{1, 0, 5, 0, 1, -2};
    const Affine twice{2, 0, 0, 0, 2, 0};
    const PointF p = map_point(then(shift, twice), {1, 1});  // shift first, then scale
    EXPECT_DOUBLE_EQ(p.x, 12);
    EXPECT_DOUBLE_EQ(p.y, -2);
    EXPECT_DOUBLE_EQ(area_scale(twice), 2);
}

}  // namespace
}  // namespace lumora::omr
