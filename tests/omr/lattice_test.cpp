#include "omr/blank/lattice.hpp"

#include <gtest/gtest.h>

#include "corpus.hpp"
#include "host/test_dir.hpp"
#include "omr/align/align.hpp"
#include "omr/pdf/pdf_pages.hpp"
#include "sheet_drawing.hpp"
#include "sheet_layout.hpp"

namespace lumora::omr {
namespace {

TEST(ProfilePeakFit, FindsEquallySpacedPeaks) {
    std::vector<double> profile(100, 0.0);
    for (int k : {12, 32, 52, 72}) profile[std::size_t(k)] = 10;
    const auto positions = profile_peak_fit(profile, 4, 19);
    ASSERT_TRUE(positions);
    ASSERT_EQ(positions->size(), 4u);
    for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR((*positions)[k], 12 + 20.0 * double(k), 0.5) << k;
}

TEST(ProfilePeakFit, TiesKeepTheSmallestPitchAndOffset) {
    // A flat profile scores every candidate alike: the first pitch (0.8·q) and offset 0 stay.
    const std::vector<double> flat(200, 1.0);
    const auto positions = profile_peak_fit(flat, 3, 20);
    ASSERT_TRUE(positions);
    EXPECT_DOUBLE_EQ((*positions)[0], 0);
    EXPECT_DOUBLE_EQ((*positions)[1], 16);
    EXPECT_DOUBLE_EQ((*positions)[2], 32);
}

TEST(ProfilePeakFit, RoundsHalfOffsetsAwayFromZero) {
    // Pitch 4 is the only candidate (q = 4 → 3.2..4.8 → from 4 to 4.8); with offset 0.5 the
    // positions 0.5, 4.5 read bins 1 and 5.
    std::vector<double> profile(10, 0.0);
    profile[1] = 5;
    profile[5] = 5;
    const auto positions = profile_peak_fit(profile, 2, 4);
    ASSERT_TRUE(positions);
    EXPECT_DOUBLE_EQ((*positions)[0], 0.5);
    EXPECT_DOUBLE_EQ((*positions)[1], 4.5);
}

TEST(ProfilePeakFit, EdgeCounts) {
    const std::vector<double> profile(51, 1.0);
    EXPECT_FALSE(profile_peak_fit(profile, 0, 10));
    const auto single = profile_peak_fit(profile, 1, 10);
    ASSERT_TRUE(single);
    EXPECT_DOUBLE_EQ(single->at(0), 25.5);  // L / 2
    EXPECT_FALSE(profile_peak_fit(profile, 3, 3.3));  // 1.2·q < 4: no pitch to try
    EXPECT_TRUE(profile_peak_fit(profile, 3, 3.4));
    EXPECT_FALSE(profile_peak_fit(profile, 7, 12));   // 9.6 × 6 ≥ 51: the pattern cannot fit
}

DigitGridField grid(std::uint32_t cols, std::uint32_t rows, Point tl, Point br, double bubble) {
    DigitGridField f;
    f.type = "digit_grid";
    f.id = "roll";
    f.columns = cols;
    f.rows = rows;
    f.bubble_width = bubble;
    f.top_left = tl;
    f.bottom_right = br;
    return f;
}

TEST(FieldLatticeFit, SnapsTheNominalLatticeOntoThePrintedBubbles) {
    // Bubbles printed 3 px right and 2 px below where the template puts them.
    Image blank(400, 400, 1, 255);
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 5; ++j) testing::grey_ring(blank, 103 + 40 * i, 102 + 30 * j, 10);
    }
    const auto lattice = fit_field_lattice(blank, Affine{}, grid(4, 5, {100, 100}, {220, 220}, 20));
    ASSERT_TRUE(lattice) << lattice.error();
    EXPECT_EQ(lattice->field_id, "roll");
    EXPECT_DOUBLE_EQ(lattice->bubble_size, 20);
    ASSERT_EQ(lattice->columns.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(lattice->columns[std::size_t(i)].size(), 5u);
        for (int j = 0; j < 5; ++j) {
            EXPECT_NEAR(lattice->columns[std::size_t(i)][std::size_t(j)].x, 103 + 40 * i, 0.6);
            EXPECT_NEAR(lattice->columns[std::size_t(i)][std::size_t(j)].y, 102 + 30 * j, 0.6);
        }
    }
}

TEST(FieldLatticeFit, AFrameAroundTheGridDoesNotPullTheLatticeAColumnOff) {
    // Rings of 28 px at a 44 px pitch inside a heavy frame 36 px from the outer centres: the frame
    // lines lie inside the fitted box and outweigh any ring column in the profiles.
    Image blank(700, 700, 1, 255);
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 10; ++j) testing::grey_ring(blank, 200 + 44 * i, 100 + 46 * j, 14, 70);
    }
    testing::fill_rect(blank, 162, 60, 166, 560, 40);   // left frame line
    testing::fill_rect(blank, 542, 60, 546, 560, 40);   // right frame line
    const auto lattice = fit_field_lattice(blank, Affine{}, grid(8, 10, {200, 100}, {508, 514}, 28));
    ASSERT_TRUE(lattice) << lattice.error();
    for (int i = 0; i < 8; ++i) {
        EXPECT_NEAR(lattice->columns[std::size_t(i)][0].x, 200 + 44 * i, 2) << i;
        EXPECT_NEAR(lattice->columns[std::size_t(i)][9].y, 514, 2) << i;
    }
}

TEST(FieldLatticeFit, AProfileFitOfTheWrongPitchKeepsTheTemplatesPositions) {
    // A blank page from a black-and-white scanner: thresholding leaves the bubbles thin, broken
    // rings, and the roll field's column profile fitted ten columns at 52 px instead of 44 about
    // the same centre, every column but the middle ones a bubble or more off.
    synth::CorpusOptions options;
    options.seed = 11;
    options.unmarked = true;
    options.encoding = synth::Encoding::CcittG4;
    const Template tmpl = synth::sheet_template();
    auto encoded = synth::synthesize_sheet(synth::plan_sheet(options, tmpl, 0), tmpl);
    ASSERT_TRUE(encoded.ok()) << encoded.error();
    lumora::testing::TempDir dir;
    ASSERT_TRUE(synth::write_image_pdf(dir / "blank.pdf", {*encoded}, 200).ok());
    auto page = extract_page_image(dir / "blank.pdf");
    ASSERT_TRUE(page.ok()) << page.error();
    auto aligned = align_page(*page, tmpl);
    ASSERT_TRUE(aligned.ok()) << aligned.error();
    const DigitGridField& roll = tmpl.fields[0];
    const auto lattice = fit_field_lattice(*page, aligned->transform, roll);
    ASSERT_TRUE(lattice) << lattice.error();
    for (std::uint32_t i = 0; i < roll.columns; ++i) {
        const Point nominal = bubble_centre(roll, i, 0);
        EXPECT_NEAR(lattice->columns[i][0].x, aligned->transform.map_x(nominal.x, nominal.y), 0.25 * roll.bubble_width) << i;
    }
}

TEST(FieldLatticeFit, SingleColumnKeepsTheProfileXPosition) {
    Image blank(300, 300, 1, 255);
    for (int j = 0; j < 4; ++j) testing::grey_ring(blank, 104, 100 + 30 * j, 10);
    const auto lattice = fit_field_lattice(blank, Affine{}, grid(1, 4, {100, 100}, {100, 190}, 20));
    ASSERT_TRUE(lattice) << lattice.error();
    // Box x from 100 − 30 to 100 + 30 → 60 columns, the single position is their middle.
    for (const PointF& p : lattice->columns[0]) EXPECT_DOUBLE_EQ(p.x, 70 + 30.0);
    // Rows come from the row profile alone (no refinement): spaced by the printed pitch.
    EXPECT_NEAR(lattice->columns[0][3].y - lattice->columns[0][0].y, 90, 1);
}

TEST(FieldLatticeFit, FailsForEmptyGridsAndFieldsOffThePage) {
    const Image blank(200, 200, 1, 255);
    EXPECT_FALSE(fit_field_lattice(blank, Affine{}, grid(0, 5, {10, 10}, {50, 50}, 10)));
    EXPECT_FALSE(fit_field_lattice(blank, Affine{}, grid(3, 0, {10, 10}, {50, 50}, 10)));
    EXPECT_FALSE(fit_field_lattice(blank, Affine{}, grid(3, 3, {500, 500}, {560, 560}, 10)));
    EXPECT_FALSE(fit_field_lattice(blank, Affine{}, grid(3, 3, {-300, -300}, {-200, -200}, 10)));
}

}  // namespace
}  // namespace lumora::omr
