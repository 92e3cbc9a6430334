// Sheets fed sideways or upside down: the turn is taken from what the page confirms (the marks, and
// where the printed bubble grids are), read on an upright copy, and reported on the page as
// scanned. A layout that looks the same either way is flagged, never guessed.
#include <gtest/gtest.h>

#include "omr/align/align.hpp"
#include "omr/read/decode.hpp"
#include "omr/sheet_fixture.hpp"

namespace lumora::omr {
namespace {

using testing::draw_small_sheet;
using testing::SheetDrawing;
using testing::small_field;
using testing::small_sheet_template;

DecodeResult read_page(const Image& page, const Template& tmpl, AlignmentOutput& aligned) {
    auto result = align_page(page, tmpl);
    EXPECT_TRUE(result.ok()) << result.error();
    if (!result) return {};
    aligned = *result;
    ScanSession session;
    session.grey = page;
    session.located_fiducials = aligned.fiducials;
    return decode_sheet(session, Alignment{aligned.transform, aligned.confidence}, tmpl, nullptr, BlankStatus::None);
}

// A set-code field A–D in one column on the left, and a three-digit field on the right: nothing of
// it lands on bubbles once the sheet is turned.
Template set_code_template() {
    return small_sheet_template({small_field("set", 1, 4, 90, 140, std::vector<std::string>{"A", "B", "C", "D"}),
                                 small_field("code", 3, 10, 220, 140)});
}

TEST(Orientation, ATurnedSheetIsReadRightAndReportedOnThePageAsScanned) {
    const Template tmpl = set_code_template();
    for (const int turns : {0, 1, 2, 3}) {
        SheetDrawing d;
        d.marked = {{"set", "1"}, {"code", "907"}};
        d.turns = turns;
        const Image page = draw_small_sheet(tmpl, d);
        AlignmentOutput aligned;
        const DecodeResult r = read_page(page, tmpl, aligned);
        ASSERT_EQ(r.fields.size(), 2u) << turns;
        EXPECT_EQ(aligned.quarter_turns, turns);
        EXPECT_FALSE(aligned.orientation_doubtful) << turns;
        EXPECT_GT(aligned.confidence, 0.9) << turns;
        EXPECT_EQ(r.fields[0].value, "B") << turns;
        EXPECT_FALSE(r.fields[0].flagged) << turns;
        EXPECT_EQ(r.fields[1].value, "907") << turns;
        EXPECT_FALSE(r.fields[1].flagged) << turns;
        // Marks and bubbles are reported where they lie on the scanned page.
        const PointF tl = turn_point({40, 40}, turns, 400, 560);
        EXPECT_NEAR(aligned.fiducials[0].x_px, tl.x, 1.5) << turns;
        EXPECT_NEAR(aligned.fiducials[0].y_px, tl.y, 1.5) << turns;
        const BubbleReading& b = r.fields[0].columns[0].bubbles[1];
        const PointF want = turn_point({90, 170}, turns, 400, 560);
        EXPECT_NEAR(b.x_px, want.x, 2) << turns;
        EXPECT_NEAR(b.y_px, want.y, 2) << turns;
    }
}

TEST(Orientation, ALayoutThatLooksTheSameEitherWayIsFlagged) {
    // One A–D column centred on the page: turned half round, its bubbles land on each other and the
    // marks do too, so nothing on the page tells which way up it is.
    const Template tmpl = small_sheet_template({small_field("set", 1, 4, 200, 235, std::vector<std::string>{"A", "B", "C", "D"})});
    for (const int turns : {0, 2}) {
        SheetDrawing d;
        d.marked = {{"set", "1"}};
        d.turns = turns;
        AlignmentOutput aligned;
        const DecodeResult r = read_page(draw_small_sheet(tmpl, d), tmpl, aligned);
        ASSERT_EQ(r.fields.size(), 1u);
        EXPECT_TRUE(aligned.orientation_doubtful) << turns;
        EXPECT_LT(aligned.confidence, 0.75) << turns;
        EXPECT_TRUE(r.fields[0].flagged) << turns;
    }
}

TEST(Orientation, WithoutVisibleGridsSymmetricMarksAreDoubtfulAndAsymmetricOnesDecide) {
    // Bubbles not printed (a drop-out print the scanner removed) and no marks: the corner marks
    // are all there is to go by.
    Template symmetric = set_code_template();
    SheetDrawing d;
    d.print_bubbles = false;
    d.turns = 2;
    AlignmentOutput aligned;
    read_page(draw_small_sheet(symmetric, d), symmetric, aligned);
    EXPECT_TRUE(aligned.orientation_doubtful);
    EXPECT_LT(aligned.confidence, 0.75);

    // A fourth mark moved off the corner: the marks only fit one way.
    Template lopsided = symmetric;
    lopsided.fiducials[3] = {"bottom_right", 300, 470, 30};
    aligned = {};
    read_page(draw_small_sheet(lopsided, d), lopsided, aligned);
    EXPECT_FALSE(aligned.orientation_doubtful);
    EXPECT_EQ(aligned.quarter_turns, 2);
    EXPECT_GT(aligned.confidence, 0.9);
}

}  // namespace
}  // namespace lumora::omr
