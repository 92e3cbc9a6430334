#include "omr/placement.hpp"

#include <gtest/gtest.h>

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
    const Placement near = place_lattice(scan, blank, lattice, Affine{}, false, 200);
    EXPECT_DOUBLE_EQ(near.scan_size, 16);
    EXPECT_NEAR(near.columns[0][0].x, 35, 1.01);
    EXPECT_NEAR(near.columns[1][2].y, 80, 1.01);

    Image far = blank;
    testing::grey_disc(far, 45, 30, 8);
    testing::grey_disc(far, 75, 80, 8);
    const Placement limited = place_lattice(far, blank, lattice, Affine{}, false, 200);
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
