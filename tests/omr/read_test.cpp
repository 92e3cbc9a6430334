#include "omr/read/read.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "omr/ascii_image.hpp"
#include "omr/blank/blank_reference.hpp"
#include "omr/read/decode.hpp"
#include "render.hpp"
#include "sheet_layout.hpp"

namespace lumora::omr {
namespace {

// Bubble centres are 30 apart in both directions, from (100, 100) to the last column and row:
// grid(1, 4) ends at (100, 190). The spacing must agree with column() below and with the pitch of
// 30 passed to decide_column. Labels stay null unless a test sets them.
DigitGridField grid(std::uint32_t columns, std::uint32_t rows) {
    return DigitGridField{"digit_grid", "g", columns, rows, 20, {100, 100},
                          {100 + 30.0 * (columns - 1), 100 + 30.0 * (rows - 1)}, std::nullopt, std::nullopt};
}

// Measurements of one column: fill ratios by row, centres a row pitch (30) apart.
std::vector<BubbleMeasure> column(const std::vector<double>& fills) {
    std::vector<BubbleMeasure> out;
    for (std::uint32_t r = 0; r < fills.size(); ++r) out.push_back({r, fills[r], 100, 100 + 30.0 * r});
    return out;
}

TEST(ColumnDecision, EdgeCases) {
    DigitGridField two_labels = grid(1, 4);
    two_labels.labels = std::vector<std::string>{"A", "B"};
    DigitGridField empty_labels = grid(1, 4);
    empty_labels.labels = std::vector<std::string>{};
    const struct {
        const char* name;
        DigitGridField field;
        std::vector<double> fills;
        std::optional<std::uint32_t> row;
        std::optional<std::string> label;
        bool flagged;
        double confidence;
    } cases[] = {
        {"one clear mark", grid(1, 4), {0.05, 0.82, 0.05, 0.04}, 1, "1", false, 1.0},
        {"two marks 0.80 and 0.70", grid(1, 4), {0.80, 0.05, 0.70, 0.05}, 0, "0", true, 0.10 / 0.15},
        {"best 0.34 is blank", grid(1, 4), {0.34, 0.05, 0.05, 0.05}, std::nullopt, std::nullopt, true, 0},
        {"single bubble at 0.5", grid(1, 1), {0.5}, 0, "0", false, 1.0},
        {"single bubble at 0.3", grid(1, 1), {0.3}, std::nullopt, std::nullopt, true, 0},
        // A row the labels do not name is a value nobody can tell: flagged.
        {"row without a label", two_labels, {0.05, 0.05, 0.05, 0.9}, 3, std::nullopt, true, 0},
        {"null labels read the index", grid(1, 4), {0.05, 0.05, 0.05, 0.9}, 3, "3", false, 1.0},
        {"empty label list", empty_labels, {0.05, 0.05, 0.05, 0.9}, 3, std::nullopt, true, 0},
        {"labelled row reads", two_labels, {0.05, 0.9, 0.05, 0.05}, 1, "B", false, 1.0},
        // Two marks well past the threshold are two marks, even with a lead above the margin.
        {"marks 0.94 and 0.78", grid(1, 4), {0.94, 0.05, 0.78, 0.05}, 0, "0", true, 1.0},
        {"second bubble at 0.34 is no mark", grid(1, 4), {0.9, 0.34, 0.05, 0.05}, 0, "0", false, 1.0},
        {"a partly erased 0.45 beside 0.95", grid(1, 4), {0.95, 0.45, 0.05, 0.05}, 0, "0", false, 1.0},
        {"equal fills keep row order", grid(1, 4), {0.6, 0.05, 0.6, 0.05}, 0, "0", true, 0},
    };
    for (const auto& c : cases) {
        const auto d = decide_column(0, column(c.fills), 30, c.field);
        EXPECT_EQ(d.reading.selected_row, c.row) << c.name;
        EXPECT_EQ(d.reading.selected_label, c.label) << c.name;
        EXPECT_EQ(d.flagged, c.flagged) << c.name;
        EXPECT_NEAR(d.confidence, c.confidence, 1e-9) << c.name;
        ASSERT_EQ(d.reading.bubbles.size(), c.fills.size()) << c.name;
        for (std::uint32_t r = 0; r < c.fills.size(); ++r) EXPECT_EQ(d.reading.bubbles[r].row, r) << c.name;
    }
}

TEST(ColumnDecision, TwoMarksSnappedOntoOneSpotCollapse) {
    auto bubbles = column({0.9, 0.1, 0.5, 0.1});
    // Moves the bubble of row 2 from y = 160 to 110, 10 away from row 0, where half the pitch is
    // 15. By fill alone the column would be clear, as 0.9 − 0.5 is far more than 0.15; the flag
    // and the zero confidence come from the distance, and row 0 is still reported.
    bubbles[2].y_px = bubbles[0].y_px + 10;  // closer than half the row pitch
    const auto d = decide_column(0, bubbles, 30, grid(1, 4));
    EXPECT_TRUE(d.flagged);
    EXPECT_EQ(d.confidence, 0);
    EXPECT_EQ(d.reading.selected_row, 0u);
    // Without a row pitch there is no collapse test.
    EXPECT_FALSE(decide_column(0, bubbles, 0, grid(1, 4)).flagged);
}

TEST(FieldAssembly, ValueConfidenceAndFlag) {
    // The three building blocks: clear selects row 0 with confidence 1, weak selects row 0 with
    // 0.10 / 0.15 = 0.67 and a flag, and blank selects nothing and appears as an underscore in the
    // value.
    const auto clear = decide_column(0, column({0.9, 0.0}), 30, grid(1, 2));
    const auto weak = decide_column(1, column({0.8, 0.7}), 30, grid(1, 2));
    const auto blank = decide_column(2, column({0.1, 0.0}), 30, grid(1, 2));
    const struct {
        const char* name;
        std::vector<ColumnDecision> columns;
        // Alignment confidence. At 0.9 it leaves the field's confidence at 1.0, so it is not
        // simply a further factor or minimum; at 0.6 it caps the confidence and sets the flag. NaN
        // sets the flag but leaves the confidence alone.
        double q;
        std::string value;
        // The lowest column confidence, not the mean: 1.0 and 0.67 give 0.67, and one blank column
        // brings the field to 0. With no columns it stays at 1.0.
        double confidence;
        bool flagged;
    } cases[] = {
        {"all clear", {clear, clear}, 0.9, "00", 1.0, false},
        {"untrusted alignment lowers and flags", {clear, clear}, 0.6, "00", 0.6, true},
        {"weakest column counts", {clear, weak}, 0.9, "00", 0.10 / 0.15, true},
        {"blank column", {clear, blank}, 0.9, "0_", 0.0, true},
        {"no columns", {}, 0.9, "", 1.0, false},
        {"alignment confidence not a number", {clear}, std::nan(""), "0", 1.0, true},
    };
    for (const auto& c : cases) {
        const FieldReading r = assemble_field("roll", c.columns, "read", c.q);
        EXPECT_EQ(r.value, c.value) << c.name;
        EXPECT_EQ(r.computed_value, c.value) << c.name;
        EXPECT_NEAR(r.confidence, c.confidence, 1e-9) << c.name;
        EXPECT_EQ(r.flagged, c.flagged) << c.name;
        EXPECT_EQ(r.reader, "read");
        EXPECT_EQ(r.columns.size(), c.columns.size());
    }
}

TEST(DiscFill, CountsDarkPixelsInsideTheDisc) {
    Image img(40, 40, 1, 255);
    const auto left_half = [&](std::uint8_t grey) {
        for (std::uint32_t y = 0; y < 40; ++y) {
            for (std::uint32_t x = 0; x < 20; ++x) img.at(x, y) = grey;
        }
    };
    left_half(100);  // dark: 100 < 140
    // The disc has radius 10 and covers 317 pixels. The 21 in its centre column are paper, which
    // leaves 148 dark ones on the left: 148 / 317 = 0.47, hence the tolerance around 0.5.
    EXPECT_NEAR(disc_fill_ratio(img, 20, 20, 20), 0.5, 0.06);  // x = 20, the centre column, is paper
    EXPECT_EQ(disc_fill_ratio(img, 30, 20, 10), 0.0);
    EXPECT_EQ(disc_fill_ratio(img, 5, 20, 6), 1.0);
    left_half(140);  // 140 is not dark
    EXPECT_EQ(disc_fill_ratio(img, 5, 20, 6), 0.0);
    EXPECT_EQ(disc_fill_ratio(img, 60, 60, 6), 0.0);   // outside the page: empty square
    EXPECT_EQ(disc_fill_ratio(img, 39, 39, 0.5), 0.0);  // clipped to a single column
    EXPECT_EQ(disc_fill_ratio(img, 1e300, 5, 6), 0.0);  // far off the page
    EXPECT_EQ(disc_fill_ratio(img, std::nan(""), 5, 6), 0.0);
    // An infinite disc covers the whole page; the result is 0 because after the second left_half
    // call no pixel is below 140.
    EXPECT_EQ(disc_fill_ratio(img, 5, 5, std::numeric_limits<double>::infinity()), 0.0);
}

// The disc fill written pixel by pixel over the clipped square, as the reference for the stretch-wise
// count.
double disc_fill_by_pixels(const Image& grey, double cx, double cy, double diameter) {
    // The radius is at least 1, so a tiny or zero diameter still looks at the nearest pixels.
    const double r = std::max(diameter / 2, 1.0);
    const double right = double(grey.width) - 1, bottom = double(grey.height) - 1;
    // Truncation happens after clamping to the page, so the value fits an integer. NaN passes
    // through the clamps and becomes −1, which the check below turns into a fill of 0.
    const auto bound = [](double v) { return std::isfinite(v) ? static_cast<long long>(std::trunc(v)) : -1; };
    // The start may reach one past the last column and the end may fall to −1, so a square off the
    // page ends up with start beyond end. For a width of 57, cx = 60 and r = 2 give x0 = 57 and x1
    // = 56.
    const long long x0 = bound(std::min(std::max(cx - r, 0.0), right + 1)), x1 = bound(std::max(std::min(cx + r, right), -1.0));
    const long long y0 = bound(std::min(std::max(cy - r, 0.0), bottom + 1)), y1 = bound(std::max(std::min(cy + r, bottom), -1.0));
    // The comparison is >=, so a square clipped to one column or one row also counts as empty;
    // disc_fill_ratio has to agree with this.
    if (x0 < 0 || y0 < 0 || x0 >= x1 || y0 >= y1) return 0;
    std::uint64_t total = 0, dark = 0;
    for (long long y = y0; y <= y1; ++y) {
        for (long long x = x0; x <= x1; ++x) {
            const double dx = double(x) - cx, dy = double(y) - cy;
            if (dx * dx + dy * dy > r * r) continue;
            ++total;
            dark += grey.at(std::uint32_t(x), std::uint32_t(y)) < kDarkBelow;
        }
    }
    return total == 0 ? 0.0 : double(dark) / double(total);
}

TEST(DiscFill, EqualsThePixelByPixelCount) {
    // Centres on and between pixels (halves included), discs from under one pixel to wider than
    // the page, against every border, on a page of random ink.
    std::mt19937 rng(3);
    Image img(57, 43, 1, 255);
    for (auto& v : img.pixels) v = std::uint8_t(rng() % 2 ? 100 + rng() % 80 : 255);
    std::uniform_real_distribution<double> x(-5, 62), y(-5, 48), size(0, 70);
    for (int i = 0; i < 4000; ++i) {
        double cx = x(rng), cy = y(rng), d = size(rng);
        if (i % 4 == 0) cx = std::round(cx * 2) / 2;
        if (i % 5 == 0) cy = std::round(cy * 2) / 2;
        if (i % 7 == 0) d = std::round(d);
        ASSERT_EQ(disc_fill_ratio(img, cx, cy, d), disc_fill_by_pixels(img, cx, cy, d)) << cx << "," << cy << " d " << d;
    }
    // Discs wider than the 64 pixels a row's dark count takes at once.
    Image wide(300, 160, 1, 255);
    for (auto& v : wide.pixels) v = std::uint8_t(rng() % 3 ? 100 + rng() % 80 : 255);
    std::uniform_real_distribution<double> wx(-5, 305), wy(-5, 165), wide_size(60, 200);
    for (int i = 0; i < 400; ++i) {
        const double cx = wx(rng), cy = wy(rng), d = wide_size(rng);
        ASSERT_EQ(disc_fill_ratio(wide, cx, cy, d), disc_fill_by_pixels(wide, cx, cy, d)) << cx << "," << cy << " d " << d;
    }
    const double inf = std::numeric_limits<double>::infinity();
    for (const double cx : {-1e300, 0.0, 28.5, 1e300}) {
        EXPECT_EQ(disc_fill_ratio(img, cx, 20, inf), disc_fill_by_pixels(img, cx, 20, inf)) << cx;
    }
}

// The synthesized sheet drawn at design size is read exactly by the identity transform.
TEST(TemplateReader, ReadsADrawnSheet) {
    const Template tmpl = synth::sheet_template();
    synth::SheetContent content;
    // The underscore leaves column 4 of booklet without a mark, which the checks below expect to
    // read as blank.
    content.values = {{"roll", "0123456789"}, {"booklet", "9876_432"}, {"paper", "555000"}};
    const Image page = render_sheet(tmpl, &content, 1.0);
    ScanSession session;
    session.grey = page;
    session.located_fiducials = std::vector<LocatedFiducial>{{"top_left", 1, 2}};
    Template with_text = tmpl;
    // Placed between roll and booklet rather than at the end, so skipping it must also close the
    // gap: booklet has to come out as result 1.
    with_text.fields.insert(with_text.fields.begin() + 1, DigitGridField{"text", "name", 1, 1, 1, {}, {}, {}, {}});
    // The page is drawn at scale 1.0, so the identity transform already maps template coordinates
    // to pixels. The status and the 0.97 are expected back unchanged in the result.
    const DecodeResult r = decode_sheet(session, Alignment{Affine{}, 0.97}, with_text, nullptr, BlankStatus::Failed);
    ASSERT_EQ(r.fields.size(), 3u);  // the text field is skipped
    EXPECT_EQ(r.fields[0].value, "0123456789");
    EXPECT_FALSE(r.fields[0].flagged);
    EXPECT_EQ(r.fields[1].field_id, "booklet");
    EXPECT_EQ(r.fields[1].value, "9876_432");  // the unmarked column is blank and flagged
    EXPECT_TRUE(r.fields[1].flagged);
    EXPECT_EQ(r.fields[1].columns[4].selected_row, std::nullopt);
    EXPECT_EQ(r.fields[2].value, "555000");
    EXPECT_EQ(r.blank_status, BlankStatus::Failed);
    EXPECT_EQ(r.fiducials.size(), 1u);
    EXPECT_EQ(r.alignment_confidence, 0.97);
    for (const auto& bubble : r.fields[0].columns[3].bubbles) {
        // Snapped centres sit on the printed bubbles.
        const Point p = bubble_centre(tmpl.fields[0], 3, bubble.row);
        // The centres are measured on the image and not copied from the template, so they may
        // differ from the design position by up to 1.5 pixels.
        EXPECT_NEAR(bubble.x_px, p.x, 1.5);
        EXPECT_NEAR(bubble.y_px, p.y, 1.5);
    }
}

// A field saved with an empty label list names none of its rows: every reader, with the blank page
// and without, sends it to review instead of reading "?" or "_" as a value. The same sheet with no
// list (decimal rows) reads clean, so the flag comes from the labels alone.
TEST(Readers, FlagAColumnWhoseSelectedRowHasNoLabel) {
    const Template tmpl = synth::sheet_template();
    synth::SheetContent content;
    content.values = {{"roll", "0123456789"}, {"booklet", "98765432"}, {"paper", "555000"}};
    ScanSession session;
    session.grey = synth::render_sheet(tmpl, &content, 1.0);
    Template nameless = tmpl;
    for (auto& f : nameless.fields) f.labels = std::vector<std::string>{};
    auto blank = prepare_blank_reference(synth::render_sheet(tmpl, nullptr, 1.0), Affine{}, tmpl);
    ASSERT_TRUE(blank.ok()) << blank.error();
    const BlankReference* const references[] = {nullptr, &blank.value()};
    for (const BlankReference* reference : references) {
        const BlankStatus status = reference ? BlankStatus::Used : BlankStatus::None;
        const DecodeResult decimal = decode_sheet(session, Alignment{Affine{}, 0.97}, tmpl, reference, status);
        const DecodeResult unnamed = decode_sheet(session, Alignment{Affine{}, 0.97}, nameless, reference, status);
        ASSERT_EQ(unnamed.fields.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(std::string(reference ? "blank: " : "no blank: ") + unnamed.fields[i].reader);
            EXPECT_FALSE(decimal.fields[i].flagged);
            EXPECT_EQ(decimal.fields[i].value, content.values.at(tmpl.fields[i].id));
            EXPECT_TRUE(unnamed.fields[i].flagged) << unnamed.fields[i].value;
            EXPECT_EQ(unnamed.fields[i].confidence, 0);
        }
    }
}

}  // namespace
}  // namespace lumora::omr
