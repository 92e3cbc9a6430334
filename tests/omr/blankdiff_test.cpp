/*
 * Checks the reading of a digit grid by comparison with its blank sheet, from the decision on one
 * column up to a whole field. The column tests pass fill values straight to
 * decide_blankdiff_column and need no image. The geometry tests cover the map from blank to scan,
 * first composed from two known alignments, then fitted to matched points. The last test joins the
 * parts: a BlankdiffPage is built from scan, alignment and reference, and read_field_with_blank
 * then takes that page with the same alignment and reference.
 */
#include "omr/blank/blankdiff.hpp"

#include <gtest/gtest.h>

#include "omr/blank/placement.hpp"
#include "sheet_drawing.hpp"

namespace lumora::omr {
namespace {

// Builds a one-column field. Passing no labels makes the row numbers serve as labels, while an
// empty list names no row at all. The id has to equal that of a lattice in the reference when a
// page is read.
DigitGridField field_with(std::uint32_t rows, std::optional<std::vector<std::string>> labels) {
    DigitGridField f;
    f.type = "digit_grid";
    f.id = "f";
    f.columns = 1;
    f.rows = rows;
    f.labels = std::move(labels);
    return f;
}

// One column and its expected outcome. The row is absent exactly where the character is "_".
struct DecisionCase {
    const char* what;
    std::vector<double> fills;
    const char* character;
    std::optional<std::uint32_t> row;
    bool flagged;
    double confidence;
};

class BlankdiffDecision : public ::testing::TestWithParam<DecisionCase> {};

TEST_P(BlankdiffDecision, FollowsTheMarkMarginAndSecondMarkRules) {
    const auto& c = GetParam();
    // The row count is taken from the fills, so the two cannot disagree.
    const auto out = decide_blankdiff_column(c.fills, field_with(std::uint32_t(c.fills.size()), std::nullopt));
    EXPECT_EQ(out.character, c.character) << c.what;
    EXPECT_EQ(out.reading.selected_row, c.row) << c.what;
    EXPECT_EQ(out.flagged, c.flagged) << c.what;
    EXPECT_NEAR(out.confidence, c.confidence, 1e-12) << c.what;
}

// Confidence is the top fill minus the second, 0.85 - 0.05 = 0.80, but 0 when the top is under
// 0.25. In the third case 1.5 x 0.27 = 0.405 exceeds 0.40, so the column reads blank although its
// margin of 0.13 is wide enough. In the second, 1.5 x 0.50 = 0.75 stays below 0.90, so the row is
// kept and only flagged.
INSTANTIATE_TEST_SUITE_P(
    Columns, BlankdiffDecision,
    ::testing::Values(DecisionCase{"clear mark", {0.02, 0.85, 0.05}, "1", 1u, false, 0.80},
                      DecisionCase{"second at 0.50 flags", {0.90, 0.50, 0.0}, "0", 0u, true, 0.40},
                      DecisionCase{"1.5 × second above top", {0.27, 0.40}, "_", std::nullopt, true, 0.13},
                      DecisionCase{"margin below 0.12", {0.30, 0.20}, "_", std::nullopt, true, 0.10},
                      DecisionCase{"top 0.24 is blank", {0.24, 0.0}, "_", std::nullopt, true, 0.0},
                      DecisionCase{"exactly 0.25 is marked", {0.25, 0.0, 0.1}, "0", 0u, false, 0.15},
                      DecisionCase{"equal fills keep row order", {0.0, 0.6, 0.6}, "_", std::nullopt, true, 0.0},
                      DecisionCase{"one row: second is 0", {0.6}, "0", 0u, false, 0.6}));

TEST(BlankdiffDecision, UsesTheFirstCharacterOfTheLabelOrAQuestionMark) {
    std::vector<double> fills(12, 0.0);
    // Row 11 has a two-digit label, so the character and the full label differ.
    fills[11] = 0.9;
    const auto twelve = decide_blankdiff_column(fills, field_with(12, std::nullopt));
    EXPECT_EQ(twelve.character, "1");
    EXPECT_EQ(twelve.reading.selected_label, "11");

    // A row the labels do not name reads "?" and goes to review.
    const auto short_list = decide_blankdiff_column({0, 0, 0.9}, field_with(3, std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(short_list.character, "?");
    EXPECT_EQ(short_list.reading.selected_row, 2u);
    // The row is still reported although no label exists for it.
    EXPECT_FALSE(short_list.reading.selected_label);
    EXPECT_TRUE(short_list.flagged);
    EXPECT_EQ(short_list.call, ColumnCall::Doubtful);

    const auto empty = decide_blankdiff_column({0.9, 0}, field_with(2, std::vector<std::string>{"", "x"}));
    EXPECT_EQ(empty.character, "?");
    EXPECT_TRUE(empty.flagged);
    // An empty list is not the same as no list: there is no fallback to row numbers.
    const auto no_list = decide_blankdiff_column({0.9, 0}, field_with(2, std::vector<std::string>{}));
    EXPECT_EQ(no_list.character, "?");
    EXPECT_TRUE(no_list.flagged);
    const auto wide = decide_blankdiff_column({0.9, 0}, field_with(2, std::vector<std::string>{"Äb", "x"}));
    EXPECT_EQ(wide.character, "Ä");  // a whole UTF-8 character, never half of one
}

TEST(PriorTransform, MapsBlankPixelsThroughTemplateUnitsToTheWorkingScan) {
    const Affine blank{2, 0, 10, 0, 2, 20};   // template → blank
    const Affine scan{1.5, 0, 5, 0, 1.5, 7};  // template → scan
    // Scales the scan to the blank's resolution: 1.5 x 1.333 = 2 pixels per template unit. The
    // expected x is therefore 155 x 1.333, about 206.67.
    const double r = 2 / 1.5;
    const auto prior = prior_transform(blank, scan, r);
    ASSERT_TRUE(prior);
    // Template point (100, 50) is blank (210, 120) and scan (155, 82), working scan (155, 82)·r.
    const PointF p = map_point(*prior, {210, 120});
    EXPECT_NEAR(p.x, 155 * r, 1e-9);
    EXPECT_NEAR(p.y, 82 * r, 1e-9);
    // The determinant is 1 x 1 - 1 x 1 = 0, so this blank alignment has no inverse and no map can
    // be formed.
    EXPECT_FALSE(prior_transform(Affine{1, 1, 0, 1, 1, 0}, scan, 1));
}

TEST(EstimateTransform, NeedsTwentyFiveMatchesAndRecoversTheirMap) {
    const Affine truth{1.01, 0.02, 6, -0.02, 0.99, -4};
    std::vector<KeypointMatch> matches;
    for (int k = 0; k < 40; ++k) {
        // The multipliers share no factor with 500 and 700, so the 40 points are distinct, spread
        // out and the same on every run.
        const PointF p{double(20 + (k * 37) % 500), double(30 + (k * 53) % 700)};
        matches.push_back({p, map_point(truth, p)});
    }
    // A few wrong matches that the sampling must leave out.
    for (int k = 0; k < 8; ++k) matches.push_back({{double(50 * k), 10}, {double(900 - 40 * k), 600}});
    const auto estimate = estimate_transform(matches, 1.0);
    ASSERT_TRUE(estimate);
    EXPECT_NEAR(estimate->a, truth.a, 1e-6);
    EXPECT_NEAR(estimate->c, truth.c, 1e-4);
    EXPECT_NEAR(estimate->f, truth.f, 1e-4);
    // Keeps the first 24 matches, all correct, so the refusal can only come from their number.
    matches.resize(24);
    EXPECT_FALSE(estimate_transform(matches, 1.0));
}

}  // namespace
}  // namespace lumora::omr

namespace lumora::omr {
namespace {

TEST(BlankdiffPage, ADegenerateScanAlignmentGivesNoReading) {
    BlankReference reference;
    reference.grey = Image(120, 120, 1, 255);
    // One column with two cell centres, matching the two rows of the field read below.
    reference.lattices.push_back({"f", {{{40, 40}, {40, 70}}}, 16});
    reference.test_pairs = brief_test_pairs();
    const Image scan(120, 120, 1, 255);
    const Affine tiny{1e-7, 0, 0, 0, 1e-7, 0};  // a scan 10⁷ times coarser than the blank
    const BlankdiffPage page(scan, tiny, reference);
    EXPECT_FALSE(page.descriptors_ok());
    EXPECT_FALSE(read_field_with_blank(page, tiny, reference, field_with(2, std::nullopt)));
    // With the blank's own scale the page is the scan itself and the field is read.
    const BlankdiffPage same(scan, Affine{}, reference);
    EXPECT_TRUE(same.descriptors_ok());
    const auto reading = read_field_with_blank(same, Affine{}, reference, field_with(2, std::nullopt));
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->value, "_");  // identical to the blank: blank, flagged, confidence 0
    EXPECT_TRUE(reading->flagged);
    EXPECT_EQ(reading->confidence, 0);
}

}  // namespace
}  // namespace lumora::omr
