#include "omr/read/light_marks.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "corpus.hpp"
#include "host/test_dir.hpp"
#include "omr/align/align.hpp"
#include "omr/blank/blank_reference.hpp"
#include "omr/read/decode.hpp"
#include "omr/pdf/pdf_pages.hpp"
#include "render.hpp"
#include "scanner.hpp"
#include "sheet_layout.hpp"

namespace lumora::omr {
namespace {

DigitGridField grid(std::uint32_t rows, std::optional<std::vector<std::string>> labels = std::nullopt) {
    return DigitGridField{"digit_grid", "g", 1, rows, 20, {100, 100}, {100, 100 + 30.0 * (rows - 1)}, std::move(labels),
                          std::nullopt};
}

// A column of four bubbles: darkening inside each, and just outside its ring.
std::vector<BubbleDarkness> column(std::vector<BubbleDarkness> rows) { return rows; }

TEST(LightColumn, AClearWinnerOrAFlag) {
    const struct {
        const char* name;
        std::vector<BubbleDarkness> excess;
        DigitGridField field;
        std::optional<std::uint32_t> row;
        bool flagged;
    } cases[] = {
        {"a lone light mark among empty bubbles", column({{0.01, 0}, {0.15, 0}, {0.0, 0}, {0.02, 0}}), grid(4), 1, false},
        {"an erased bubble next to a darker mark", column({{0.4, 0}, {0.25, 0}, {0.0, 0}, {0.01, 0}}), grid(4), 0, false},
        // Next to a light mark, an erased bubble may be the darker one: nobody can tell which was meant.
        {"an erased bubble next to a light mark", column({{0.25, 0}, {0.15, 0}, {0.0, 0}, {0.01, 0}}), grid(4), 0, true},
        {"two light marks alike", column({{0.15, 0}, {0.0, 0}, {0.12, 0}, {0.01, 0}}), grid(4), 0, true},
        {"nothing past the threshold is blank", column({{0.05, 0}, {0.0, 0}, {0.01, 0}, {0.02, 0}}), grid(4), std::nullopt, true},
        {"ink running on outside: a line, no mark", column({{0.15, 0.05}, {0.0, 0}, {0.0, 0}, {0.0, 0}}), grid(4), std::nullopt,
         true},
        {"a line through another bubble, as dark as the mark", column({{0.1, 0}, {0.0, 0}, {0.12, 0.03}, {0.0, 0}}), grid(4), 0,
         false},
        {"a row without a label", column({{0.0, 0}, {0.0, 0}, {0.0, 0}, {0.2, 0}}), grid(4, std::vector<std::string>{"A", "B"}),
         3, true},
    };
    for (const auto& c : cases) {
        const ColumnDecision d = decide_light_column(0, c.excess, kLightMarkMin, c.field);
        EXPECT_EQ(d.reading.selected_row, c.row) << c.name;
        EXPECT_EQ(d.flagged, c.flagged) << c.name;
        EXPECT_EQ(column_outcome(d).call, !c.row ? ColumnCall::Blank : c.flagged ? ColumnCall::Doubtful : ColumnCall::Clean)
            << c.name;
    }
}

// A sheet marked with a pencil barely pressed (grey 200) reads as blank by fill ratio; compared with
// its own empty bubbles every mark stands out, and the field is read, not flagged. The same sheet
// left empty stays flagged, and so does one with a second light mark in a column.
TEST(LightMarks, ReadALightlyMarkedSheetAndFlagWhatIsNotClear) {
    const Template tmpl = synth::sheet_template();
    const struct {
        const char* name;
        std::map<std::string, std::string> values;
        std::map<std::string, std::map<std::uint32_t, std::uint32_t>> second;
        std::string roll;
        bool flagged;
    } cases[] = {
        {"light marks", {{"roll", "0123456789"}}, {}, "0123456789", false},
        {"a column left empty", {{"roll", "01234_6789"}}, {}, "", true},
        {"a column marked twice", {{"roll", "0123456789"}}, {{"roll", {{4, 8}}}}, "", true},
    };
    for (const auto& c : cases) {
        synth::SheetContent content;
        content.values = c.values;
        content.second_marks = c.second;
        content.mark.ink = 200;
        ScanSession session;
        session.grey = synth::render_sheet(tmpl, &content, 1.0);
        const DecodeResult r = decode_sheet(session, Alignment{Affine{}, 0.97}, tmpl, nullptr, BlankStatus::None);
        ASSERT_FALSE(r.fields.empty());
        EXPECT_EQ(r.fields[0].flagged, c.flagged) << c.name << ": " << r.fields[0].value << " " << r.fields[0].reader;
        if (!c.flagged) {
            EXPECT_EQ(r.fields[0].value, c.roll) << c.name;
            EXPECT_TRUE(r.fields[0].reader.ends_with("+light")) << c.name << ": " << r.fields[0].reader;
        }
    }
}

// The light-mark reader settles a field only where every reader that chose a row chose its row.
TEST(LightMarks, SettleOnlyWhereEveryReaderAgrees) {
    // One column of four bubbles, filled as `fills` says.
    const auto outcome = [&](std::optional<std::uint32_t> row, ColumnCall call, double confidence, const char* reader,
                             std::vector<double> fills = {0.05, 0.05, 0.6, 0.3}) {
        ReaderOutcome o;
        ColumnReading column;
        column.selected_row = row;
        for (std::uint32_t r = 0; r < fills.size(); ++r) column.bubbles.push_back({r, fills[r], 0, 0});
        o.reading.columns = {column};
        o.reading.reader = reader;
        o.reading.flagged = call != ColumnCall::Clean;
        o.columns = {{call, confidence, row ? std::to_string(*row) : "_"}};
        return o;
    };
    // The light-mark reader's darkening of the bubbles: its winner twice as dark as the next.
    const ReaderOutcome light = outcome(2, ColumnCall::Clean, 1, "light", {0.0, 0.2, 0.45, 0.0});
    const struct {
        const char* name;
        ReaderOutcome first;
        bool settled;
    } cases[] = {
        {"the first saw the column empty", outcome(std::nullopt, ColumnCall::Blank, 0, "read"), true},
        {"the same row with a short lead", outcome(2, ColumnCall::Doubtful, 0.4, "read"), true},
        {"another row", outcome(1, ColumnCall::Doubtful, 0.4, "read"), false},
        {"the same row, collapsed onto one mark", outcome(2, ColumnCall::Doubtful, 0, "read"), false},
        {"the same row beside a bubble filled alike, far lighter",
         outcome(2, ColumnCall::Doubtful, 0.5, "read", {0.05, 0.5, 0.6, 0.05}), true},
    };
    for (const auto& c : cases) {
        const auto settled = settle_with_light_marks({&c.first}, light);
        EXPECT_EQ(settled.has_value(), c.settled) << c.name;
        if (settled) {
            EXPECT_FALSE(settled->flagged) << c.name;
            EXPECT_EQ(settled->reader, "read+light") << c.name;
        }
    }
    const ReaderOutcome doubtful_light = outcome(2, ColumnCall::Doubtful, 0, "light");
    const ReaderOutcome blank_first = outcome(std::nullopt, ColumnCall::Blank, 0, "read");
    EXPECT_FALSE(settle_with_light_marks({&blank_first}, doubtful_light));
    // Two bubbles filled alike that the light-mark reader sees only 1.5 to 1 apart: two marks.
    const ReaderOutcome close_light = outcome(2, ColumnCall::Clean, 1, "light", {0.0, 0.25, 0.45, 0.0});
    const ReaderOutcome alike = outcome(2, ColumnCall::Doubtful, 0.5, "read", {0.05, 0.5, 0.6, 0.05});
    EXPECT_FALSE(settle_with_light_marks({&alike}, close_light));
}

// Two doubts the light-mark reader settles with the other readers' help, and what keeps them flagged.
// A winner too light to rule out an erasure (a pencil cross) is read when a reader that counts only
// ink past the page's mark level reads the field without a flag and the same bubble; the
// blank-difference reader, which counts the erased grey too, then sees two bubbles alike. A collapse
// (two snapped bubbles on one mark) is read when the light-mark reader finds the mark dark inside one
// bubble and nothing in the others where the template puts them.
TEST(LightMarks, SettleAConfirmedLightWinnerOrACollapseOntoOneMark) {
    const auto outcome = [](std::optional<std::uint32_t> row, ColumnCall call, double confidence, bool dark_level,
                            std::vector<double> fills) {
        ReaderOutcome o;
        ColumnReading column;
        column.selected_row = row;
        if (row) column.selected_label = std::to_string(*row);
        for (std::uint32_t r = 0; r < fills.size(); ++r) column.bubbles.push_back({r, fills[r], 0, 0});
        o.reading.columns = {column};
        o.reading.reader = dark_level ? "read" : "blankdiff";
        o.reading.value = row ? std::to_string(*row) : "_";
        o.reading.flagged = call != ColumnCall::Clean;
        o.reading.confidence = confidence;
        o.columns = {{call, confidence, o.reading.value}};
        o.dark_level = dark_level;
        return o;
    };
    using enum ColumnCall;
    // The light-mark reader: a pencil cross in row 2 (0.16) beside an erased bubble in row 1 (0.09),
    // too light for its own rule; the same beside a bubble nearly as dark; a pen mark alone in row 2.
    const ReaderOutcome light_cross = outcome(2, Doubtful, 0, false, {0.0, 0.09, 0.16, 0.0});
    const ReaderOutcome light_close = outcome(2, Doubtful, 0, false, {0.0, 0.13, 0.16, 0.0});
    const ReaderOutcome light_lone_dark = outcome(2, Clean, 1, false, {0.0, 0.0, 0.95, 0.02});
    const ReaderOutcome light_lone_faint = outcome(2, Clean, 1, false, {0.0, 0.0, 0.2, 0.0});
    // The blank-difference reader sees the cross and the erasure alike; dark-level readers.
    const ReaderOutcome blank_alike = outcome(2, Doubtful, 0.5, false, {0.05, 0.35, 0.43, 0.05});
    const ReaderOutcome blank_clean = outcome(2, Clean, 1, false, {0.05, 0.1, 0.43, 0.05});
    const ReaderOutcome dark_clean = outcome(2, Clean, 1, true, {0.2, 0.24, 0.39, 0.2});
    ReaderOutcome dark_clean_field_flagged = dark_clean;  // another column of its field is doubtful
    dark_clean_field_flagged.reading.flagged = true;
    const ReaderOutcome dark_doubtful = outcome(2, Doubtful, 0.6, true, {0.2, 0.3, 0.39, 0.2});
    const ReaderOutcome dark_other_row = outcome(1, Clean, 1, true, {0.2, 0.39, 0.24, 0.2});
    const ReaderOutcome dark_alike = outcome(2, Doubtful, 0.5, true, {0.05, 0.35, 0.43, 0.05});
    const ReaderOutcome collapsed = outcome(2, Doubtful, 0, true, {0.0, 0.0, 0.86, 0.41});
    const struct {
        const char* name;
        std::vector<const ReaderOutcome*> readers;
        const ReaderOutcome& light;
        bool settled;
    } cases[] = {
        {"a cross beside an erasure, confirmed by a dark-level reader", {&blank_alike, &dark_clean}, light_cross, true},
        {"the same without a blank page", {&dark_doubtful, &dark_clean}, light_cross, true},
        {"no dark-level reader reads it cleanly", {&blank_alike, &dark_doubtful}, light_cross, false},
        // An erasure on white paper may come near the mark level: one column read so is no proof.
        {"the dark-level reader flags its field elsewhere", {&blank_alike, &dark_clean_field_flagged}, light_cross, false},
        {"only a reader that counts faint grey reads it cleanly", {&blank_clean}, light_cross, false},
        {"a dark-level reader reads another row", {&blank_alike, &dark_other_row}, light_cross, false},
        {"the other bubble nearly as dark to the light-mark reader", {&blank_alike, &dark_clean}, light_close, false},
        {"a dark-level reader sees two marks alike", {&dark_alike, &dark_clean}, light_cross, false},
        {"a collapse onto a mark alone in its bubble", {&collapsed}, light_lone_dark, true},
        {"a collapse onto a mark too faint to tell from an erasure", {&collapsed}, light_lone_faint, false},
        {"a collapse onto a light winner that is confirmed but not alone", {&collapsed, &dark_clean}, light_cross, false},
    };
    for (const auto& c : cases) {
        const auto settled = settle_with_light_marks(c.readers, c.light);
        EXPECT_EQ(settled.has_value(), c.settled) << c.name;
        if (settled) {
            EXPECT_FALSE(settled->flagged) << c.name;
            EXPECT_EQ(settled->value, "2") << c.name;
            EXPECT_GT(settled->confidence, 0) << c.name;
        }
    }
}

// Pencil crosses (grey 118) with half-erased marks beside some of them, scanned at 150 dpi. With the
// blank page, its reader sees a cross and an erasure alike, and a cross is too light for the
// light-mark reader to rule the erasure out on its own; the template reader, whose mark level leaves
// the erasures out, reads the roll and paper fields cleanly and settles them as it does without the
// blank page. No field is read wrong without a flag in either mode.
TEST(LightMarks, PencilCrossesBesideErasuresReadInBothModes) {
    const Template tmpl = synth::sheet_template();
    synth::SheetContent content;
    content.values = {{"roll", "3281608472"}, {"booklet", "27731120"}, {"paper", "190784"}};
    content.mark = {118, 0.95, 0.7, synth::MarkShape::Cross};
    content.erasures = 10;
    content.seed = 1;  // erasures beside crosses of the roll and paper fields (and the booklet's)
    constexpr double kMaster = 2;
    synth::ScanConditions scan;
    scan.dpi = 150;
    scan.blur = 0.5;
    scan.noise = 3;
    ScanSession session;
    session.grey = synth::scan_sheet(synth::render_sheet(tmpl, &content, kMaster), kMaster, tmpl, scan, 5);
    const auto aligned = align_page(session.grey, tmpl);
    ASSERT_TRUE(aligned.ok());
    const Alignment alignment{aligned->transform, aligned->confidence};
    session.alignment = alignment;
    Image blank_page = synth::render_sheet(tmpl, nullptr, 1.0);
    const auto blank_aligned = align_page(blank_page, tmpl);
    ASSERT_TRUE(blank_aligned.ok());
    auto blank = prepare_blank_reference(std::move(blank_page), blank_aligned->transform, tmpl);
    ASSERT_TRUE(blank.ok());
    for (const BlankReference* reference : {static_cast<const BlankReference*>(nullptr), static_cast<const BlankReference*>(&*blank)}) {
        const DecodeResult r = decode_sheet(session, alignment, tmpl, reference, BlankStatus::None);
        ASSERT_EQ(r.fields.size(), tmpl.fields.size());
        for (std::size_t k = 0; k < r.fields.size(); ++k) {
            const std::string mode = reference ? "blank" : "no blank";
            const std::string& id = r.fields[k].field_id;
            if (id != "booklet") {
                EXPECT_FALSE(r.fields[k].flagged) << mode << ", " << id << ": " << r.fields[k].value;
            }
            if (!r.fields[k].flagged) {
                EXPECT_EQ(r.fields[k].value, content.values.at(id)) << mode << ", " << id;
            }
        }
    }
}

// A black-and-white scan (JBIG2, 150 dpi) of a sheet marked with a messy pen: in the roll field's
// fifth column the mark in row 6 ran over towards row 7, and the template reader snapped row 7 onto
// the same ink (a collapse). Measured where the template puts them, row 6 holds the mark and row 7
// nothing: the field reads. (A sheet of the per-condition suite's JBIG2 row.)
TEST(LightMarks, ASloppyMarkSnappedTwiceReadsWhereTheTemplatePutsIt) {
    synth::CorpusOptions options;
    options.seed = 2822;
    options.vary = true;
    options.vary_marking = true;
    options.encoding = synth::Encoding::Jbig2;
    const Template tmpl = synth::sheet_template();
    const synth::SheetPlan plan = synth::plan_sheet(options, tmpl, 8);
    auto encoded = synth::synthesize_sheet(plan, tmpl);
    ASSERT_TRUE(encoded.ok()) << encoded.error();
    lumora::testing::TempDir dir;
    ASSERT_TRUE(synth::write_image_pdf(dir / "sheet.pdf", {*encoded}, plan.scan.dpi).ok());
    auto page = extract_page_image(dir / "sheet.pdf");
    ASSERT_TRUE(page.ok()) << page.error();
    ScanSession session;
    session.grey = std::move(page).value();
    auto aligned = align_page(session.grey, tmpl);
    ASSERT_TRUE(aligned.ok()) << aligned.error();
    const Alignment alignment{aligned->transform, aligned->confidence};
    session.alignment = alignment;
    // The sheet still shows what it is kept for: the template reader's collapse in that column.
    const FieldContext context{session.grey, session, alignment.transform, alignment.confidence, tmpl.fields[0], nullptr};
    const ReaderOutcome by_template = template_outcome(context);
    ASSERT_EQ(by_template.columns.size(), 10u);
    EXPECT_EQ(by_template.columns[4].call, ColumnCall::Doubtful) << by_template.reading.value;
    EXPECT_EQ(by_template.columns[4].confidence, 0);
    const DecodeResult r = decode_sheet(session, alignment, tmpl, nullptr, BlankStatus::None);
    ASSERT_FALSE(r.fields.empty());
    EXPECT_FALSE(r.fields[0].flagged) << r.fields[0].value << " " << r.fields[0].reader;
    EXPECT_EQ(r.fields[0].value, plan.content.values.at("roll"));
}

// A pen line drawn through an empty column's bubble fills a third of it (ring and label counted),
// enough for a fill ratio to call it a mark: the line runs on outside the bubble, so the field goes
// to review. Ticks drawn in the bubbles stay inside them and read.
TEST(LightMarks, ALineThroughAnEmptyColumnIsNoMark) {
    const Template tmpl = synth::sheet_template();
    const DigitGridField& roll = tmpl.fields[0];
    synth::SheetContent content;
    content.values = {{"roll", "01234_6789"}};
    ScanSession session;
    session.grey = synth::render_sheet(tmpl, &content, 1.0);
    // A pen line 4 units wide, steep, through the bubble of column 5, row 3 and on past it.
    const Point centre = bubble_centre(roll, 5, 3);
    for (double t = -40; t <= 40; t += 0.25) {
        for (double w = -2; w <= 2; w += 0.5) {
            const auto x = std::uint32_t(std::lround(centre.x + 0.3 * t + w)), y = std::uint32_t(std::lround(centre.y + t));
            session.grey.at(x, y) = 40;
        }
    }
    const DecodeResult lined = decode_sheet(session, Alignment{Affine{}, 0.97}, tmpl, nullptr, BlankStatus::None);
    EXPECT_TRUE(lined.fields[0].flagged) << lined.fields[0].value << " " << lined.fields[0].reader;

    content.values = {{"roll", "0123456789"}};
    content.mark.shape = synth::MarkShape::Tick;
    content.mark.ink = 30;
    session.grey = synth::render_sheet(tmpl, &content, 1.0);
    const DecodeResult ticked = decode_sheet(session, Alignment{Affine{}, 0.97}, tmpl, nullptr, BlankStatus::None);
    EXPECT_FALSE(ticked.fields[0].flagged) << ticked.fields[0].value << " " << ticked.fields[0].reader;
    EXPECT_EQ(ticked.fields[0].value, "0123456789");
}

}  // namespace
}  // namespace lumora::omr
