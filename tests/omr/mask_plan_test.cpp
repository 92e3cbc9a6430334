/*
 * Checks the masking of booklet pages in three steps: which pages get a whole-page mask or a band,
 * where the band and its watermark lie, and what PDF drawing operators come out. The plan tests
 * squeeze the returned vector into a string with one letter per page, so a failure shows the whole
 * layout. The geometry tests compare coordinates within small tolerances. The content tests read
 * the generated text back through qpdf's content parser, so they judge operators and operands, not
 * spacing. They assert the operator sequence first, because the later checks pick operations by
 * position.
 */
#include "omr/mask/mask_plan.hpp"

#include <gtest/gtest.h>

#include <limits>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "omr/mask/mask_content.hpp"

namespace lumora::omr {
namespace {

// The plan written one letter per page: W whole, B band, . unchanged.
std::string letters(const std::vector<PageMask>& plan) {
    // Fraction and position of a band are left out of the string, so a test that cares about them
    // has to look at the PageMask itself.
    std::string out;
    for (const auto& m : plan) out += m.action == PageAction::Whole ? 'W' : m.action == PageAction::Band ? 'B' : '.';
    return out;
}

// Fraction and edge are fixed because the layout cases compare letters alone; just the distance
// between B copies varies.
std::optional<BCopyMaskConfig> b_copy(std::uint32_t pages_per_b_copy) {
    return BCopyMaskConfig{0.2, MaskPosition::Bottom, pages_per_b_copy};
}

// Bands start at the larger of pages_to_mask and total_sheets and repeat every pages_per_b_copy
// pages. With 12 pages, 2 masked, 8 sheets and a step of 2, the bands fall on indices 8 and 10.
// With 4 masked and 2 sheets the start is 4, so a whole-page mask is not replaced by a band. The
// huge step guards the index arithmetic: 2 + 4294967295 would wrap to 1 in 32 bits and mark
// further pages.
TEST(MaskPlan, PagesFollowTheBookletLayout) {
    const struct {
        const char* what;
        std::size_t pages;
        std::uint32_t pages_to_mask;
        std::optional<std::uint32_t> total_sheets;
        std::optional<BCopyMaskConfig> b_copy;
        const char* plan;
    } cases[] = {
        {"B copies after the main booklet", 12, 2, 8, b_copy(2), "WW......B.B."},
        {"without total sheets B copies start after the masked pages", 12, 2, std::nullopt, b_copy(2), "WWB.B.B.B.B."},
        {"no B-copy configuration", 12, 2, 8, std::nullopt, "WW.........."},
        {"zero pages per B copy", 12, 2, 8, b_copy(0), "WW.........."},
        {"total sheets inside the masked pages", 10, 4, 2, b_copy(3), "WWWWB..B.."},
        {"total sheets beyond the end", 6, 1, 9, b_copy(1), "W....."},
        {"more pages to mask than pages", 3, 5, std::nullopt, b_copy(1), "WWW"},
        {"one page per B copy", 5, 1, 1, b_copy(1), "WBBBB"},
        {"huge B copies: only the first", 6, 1, 2, b_copy(4294967295u), "W.B..."},
        {"empty document", 0, 1, 0, b_copy(1), ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(letters(plan_page_masks(c.pages, c.pages_to_mask, c.total_sheets, c.b_copy)), c.plan) << c.what;
    }
}

// With one masked page and a step of 2 the bands are at indices 1 and 3. The values are unlike
// those of the b_copy helper, so a fixed fraction or edge in the plan would show.
TEST(MaskPlan, BandPagesCarryFractionAndPosition) {
    const auto plan = plan_page_masks(4, 1, std::nullopt, BCopyMaskConfig{0.35, MaskPosition::Top, 2});
    ASSERT_EQ(letters(plan), "WB.B");
    EXPECT_EQ(plan[1].band_fraction, 0.35);
    EXPECT_EQ(plan[3].band_position, MaskPosition::Top);
}

// Origin and size, not two corners: x0, y0, width, height in points, with y growing upwards as in
// PDF.
constexpr Region a4{0, 0, 595, 842};

// A top band starts at y0 + height - band height: 842 - 84.2 = 757.8 on A4, and 50 + 842 - 84.2 =
// 807.8 on the offset page. A bottom band starts at the page's own y0. Fractions outside 0 to 1
// are clamped, so 1.5 gives the full 842 points and -0.2 a band of height 0 at the chosen edge.
TEST(MaskGeometry, BandCoversTheFractionAtItsEdge) {
    const Region offset{100, 50, 595, 842};
    const struct {
        Region page;
        double fraction;
        MaskPosition position;
        float y0, height;
    } cases[] = {
        {a4, 0.1, MaskPosition::Top, 757.8f, 84.2f},
        {a4, 0.1, MaskPosition::Bottom, 0, 84.2f},
        {a4, 1.5, MaskPosition::Top, 0, 842},  // clamped to the whole page
        {a4, -0.2, MaskPosition::Top, 842, 0},  // an empty band
        {a4, -0.2, MaskPosition::Bottom, 0, 0},
        {offset, 0.1, MaskPosition::Top, 807.8f, 84.2f},  // a page whose box does not start at 0
        {offset, 0.1, MaskPosition::Bottom, 50, 84.2f},
    };
    for (const auto& c : cases) {
        const auto band = band_area(c.page, c.fraction, c.position);
        // The band spans the page's full width and takes x0 and width over without arithmetic, so
        // these two are compared exactly, while the computed y0 and height get a tolerance.
        EXPECT_EQ(band.x0, c.page.x0) << c.fraction;
        EXPECT_EQ(band.width, c.page.width) << c.fraction;
        EXPECT_NEAR(band.y0, c.y0, 1e-3) << c.fraction;
        EXPECT_NEAR(band.height, c.height, 1e-3) << c.fraction;
    }
}

// The size comes from the shorter side and is then bounded. For the 100 × 50 region 0.12 × 50 = 6
// is raised to 8; for the 12.5-point band the upper bound 0.6 × 12.5 = 7.5 lies below 8 and wins.
// The origin is the centre moved back by half the text length (1.86 × size) along the 35°
// baseline, hence the factors cos 35° and sin 35°. The vertical centre is passed in, the
// horizontal one is w / 2.
TEST(MaskGeometry, WatermarkSizeAndOrigin) {
    const struct {
        const char* what;
        float w, h, cy;
        float size, tx, ty;
    } cases[] = {
        // size 0.12 × 595 = 71.4; half = 71.4 × 1.86 = 132.804
        {"A4 page", 595, 842, 421, 71.4f, 297.5f - 0.81915204f * 132.804f, 421 - 0.57357644f * 132.804f},
        // a 10 % band of A4: size 0.12 × 84.2 = 10.104
        {"A4 band", 595, 84.2f, 799.9f, 10.104f, 297.5f - 0.81915204f * 18.79344f, 799.9f - 0.57357644f * 18.79344f},
        {"small region: at least 8", 100, 50, 25, 8, 50 - 0.81915204f * 14.88f, 25 - 0.57357644f * 14.88f},
        {"crossing bounds: the upper bound wins", 595, 12.5f, 6.25f, 7.5f, 297.5f - 0.81915204f * 13.95f,
         6.25f - 0.57357644f * 13.95f},
        {"tiny page", 5, 5, 2.5f, 4.8f, 2.5f - 0.81915204f * 8.928f, 2.5f - 0.57357644f * 8.928f},
    };
    for (const auto& c : cases) {
        const auto p = place_watermark(c.w, c.h, c.cy);
        EXPECT_NEAR(p.size, c.size, 1e-4) << c.what;
        EXPECT_NEAR(p.tx, c.tx, 1e-3) << c.what;
        EXPECT_NEAR(p.ty, c.ty, 1e-3) << c.what;
    }
}

// Operators with their operands, as a PDF content parser reads them back.
struct Operation {
    std::string op;
    std::vector<QPDFObjectHandle> operands;
};

// PDF content is postfix: operands come before their operator. Objects are therefore held in
// pending until an operator arrives, which takes them and leaves the list empty for the next one.
// "1 1 1 rg" becomes one Operation named rg with three operands.
std::vector<Operation> parse_content(const std::string& text) {
    struct Collect : QPDFObjectHandle::ParserCallbacks {
        std::vector<Operation> ops;
        std::vector<QPDFObjectHandle> pending;
        void handleObject(QPDFObjectHandle obj, size_t, size_t) override {
            if (obj.isOperator()) {
                ops.push_back({obj.getOperatorValue(), pending});
                pending.clear();
            } else {
                pending.push_back(obj);
            }
        }
        // Has to be overridden because it is pure virtual in qpdf; nothing needs finishing at the
        // end of the stream.
        void handleEOF() override {}
    } collect;
    // An empty document is needed just to own the stream being parsed.
    QPDF pdf;
    pdf.emptyPDF();
    QPDFObjectHandle::parseContentStream(pdf.newStream(text), &collect);
    return collect.ops;
}

std::string operator_names(const std::vector<Operation>& ops) {
    std::string out;
    for (const auto& o : ops) out += (out.empty() ? "" : " ") + o.op;
    return out;
}

// Operands that are not numbers are skipped, so positions in the result can differ from those in
// operands: for Tf the font name drops out and the size comes first.
std::vector<double> numbers(const Operation& o) {
    std::vector<double> out;
    for (auto operand : o.operands) {
        if (operand.isNumber()) out.push_back(operand.getNumericValue());
    }
    return out;
}

// The first q … Q pair paints the white rectangle, the second writes the text. Each restores the
// graphics state, so the fill colour of the band does not reach the text.
TEST(MaskContent, BandWithWatermarkParsesBack) {
    auto text = band_content(band_area(a4, 0.1, MaskPosition::Top));
    ASSERT_TRUE(text.ok()) << text.error();
    const auto ops = parse_content(*text);
    ASSERT_EQ(operator_names(ops), "q rg re f Q q BT Tf Tm Tj ET Q");
    EXPECT_EQ(numbers(ops[1]), (std::vector<double>{1, 1, 1}));
    const auto re = numbers(ops[2]);
    ASSERT_EQ(re.size(), 4u);
    EXPECT_EQ(re[0], 0);
    EXPECT_NEAR(re[1], 757.8, 1e-4);
    EXPECT_NEAR(re[2], 595, 1e-4);
    EXPECT_NEAR(re[3], 84.2, 1e-4);
    auto font = ops[7].operands;
    ASSERT_EQ(font.size(), 2u);
    EXPECT_EQ(font[0].getName(), "/F1");
    EXPECT_NEAR(font[1].getNumericValue(), 10.104, 1e-4);
    const auto tm = numbers(ops[8]);
    ASSERT_EQ(tm.size(), 6u);
    // These are cos 35° and sin 35° rounded to single precision. At a tolerance of 1e-8 a matrix
    // printed with fewer digits would fail.
    EXPECT_NEAR(tm[0], 0.81915206, 1e-8);
    EXPECT_NEAR(tm[1], 0.57357645, 1e-8);
    EXPECT_NEAR(tm[2], -0.57357645, 1e-8);
    EXPECT_NEAR(tm[3], 0.81915206, 1e-8);
    EXPECT_NEAR(tm[5], 799.9 - 0.573576436351046 * 18.79344, 1e-3);  // centred on the band
    auto shown = ops[9].operands;
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].getStringValue(), "MASKED");
}

// The watermark appears from a band height of 12 points on, that value included. A negative
// fraction gives a band of height 0, for which the rectangle is still written.
TEST(MaskContent, LowBandsHaveNoWatermark) {
    const struct { double fraction; const char* ops; } cases[] = {
        {0.01, "q rg re f Q"},                            // 8.42 points
        {12.0 / 842, "q rg re f Q q BT Tf Tm Tj ET Q"},   // exactly 12 points
        {-1, "q rg re f Q"},
    };
    for (const auto& c : cases) {
        auto text = band_content(band_area(a4, c.fraction, MaskPosition::Bottom));
        ASSERT_TRUE(text.ok()) << text.error();
        EXPECT_EQ(operator_names(parse_content(*text)), c.ops) << c.fraction;
    }
}

TEST(MaskContent, WatermarkAloneAndNonFiniteSizes) {
    auto text = watermark_content(a4);
    ASSERT_TRUE(text.ok());
    const auto ops = parse_content(*text);
    ASSERT_EQ(operator_names(ops), "q BT Tf Tm Tj ET Q");
    // PDF numbers have no exponent form. Searching for a bare 'e' works here because none of the
    // expected operators and no letter of the shown text is a lower-case e; it would not work on
    // band content, which holds the operator re.
    EXPECT_EQ(text->find('e'), std::string::npos) << "no exponent notation: " << *text;
    const auto tm = numbers(ops[3]);
    ASSERT_EQ(tm.size(), 6u);
    EXPECT_NEAR(tm[4], 297.5 - 0.8191520442889918 * 132.804, 1e-3);
    EXPECT_NEAR(tm[5], 421 - 0.573576436351046 * 132.804, 1e-3);
    // On a page whose box starts elsewhere the text moves with the box.
    const auto moved = numbers(parse_content(*watermark_content({100, 50, 595, 842}))[3]);
    EXPECT_NEAR(moved[4], tm[4] + 100, 1e-3);
    EXPECT_NEAR(moved[5], tm[5] + 50, 1e-3);

    const float inf = std::numeric_limits<float>::infinity();
    auto overflow = watermark_content({0, 0, inf, 842});
    ASSERT_FALSE(overflow.ok());
    EXPECT_EQ(overflow.error(), "number is not finite");
    // A height of 10 is below the watermark's limit, so this failure comes from the rectangle's
    // own numbers.
    EXPECT_FALSE(band_content({0, 0, inf, 10}).ok());
}

}  // namespace
}  // namespace lumora::omr
