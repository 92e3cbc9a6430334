#include "omr/light_marks.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "omr/decode.hpp"
#include "render.hpp"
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
