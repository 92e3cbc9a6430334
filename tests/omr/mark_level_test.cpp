// Ink measured on the page (mark levels of the template and self-registration readers, difference
// levels of the blank-difference reader) and the reading chain's rule for readers that agree.
#include "omr/read/mark_level.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "omr/align/align.hpp"
#include "omr/blank/blank_reference.hpp"
#include "omr/blank/blankdiff.hpp"
#include "omr/read/decode.hpp"
#include "omr/image/image_convert.hpp"
#include "omr/read/read.hpp"
#include "omr/read/selfreg.hpp"
#include "render.hpp"
#include "scanner.hpp"
#include "sheet_layout.hpp"

namespace lumora::omr {
namespace {

// The table states a rule: halfway between paper and darkest mark, at most 75 below the paper, at
// least the reader's floor, with the cap beating the floor and 1 as the lowest level. For paper
// 250 and marks 110, halfway is 180 but the cap gives 175; for 190 and 90, halfway and floor are
// both 140, yet the cap brings it to 115.
TEST(MarkLevel, HalfwayToTheDarkestMarksNeverNearerThePaperThan75) {
    const struct {
        const char* name;
        PageInk ink;
        std::uint8_t floor;
        std::uint8_t level;
    } cases[] = {
        {"pencil 110 on white paper: capped 75 below the paper", {250, 110}, 140, 175},
        {"black print 70 on white paper: halfway", {250, 70}, 140, 160},
        {"pen 20: the reader's fixed level is the floor", {250, 20}, 140, 140},
        {"only a drop-out print (185): capped below it", {255, 185}, 140, 180},
        {"a page darkened to 190: the cap wins over the floor", {190, 90}, 140, 115},
        {"green channel, pencil 110", {250, 110}, 90, 175},
        {"black paper", {30, 0}, 140, 1},
    };
    // The int casts make a failure print numbers; a std::uint8_t would be shown as a character.
    for (const auto& c : cases) EXPECT_EQ(int(mark_level(c.ink, c.floor)), int(c.level)) << c.name;
}

TEST(MarkLevel, MeasuresPaperAndDarkestMarksOfTheBox) {
    Image img(100, 100, 1, 250);
    for (std::uint32_t y = 0; y < 10; ++y) {
        // 100 of the 10,000 pixels are dark, so a share this small must already set the darkest
        // value while the paper value stays at 250.
        for (std::uint32_t x = 0; x < 10; ++x) img.at(x, y) = 110;  // 1 % of the page
    }
    const PageInk ink = measure_ink(img, 0, 0, 100, 100);
    EXPECT_EQ(ink.paper, 250);
    EXPECT_EQ(ink.darkest, 110);
    EXPECT_EQ(measure_ink(img, 50, 50, 100, 100).darkest, 250);  // the box misses the mark
    EXPECT_EQ(measure_ink(img, 60, 60, 40, 40).paper, 255);      // an empty box is white
    // The huge bounds must be clipped before they become pixel indices. Rows 0 to 4 hold 50 of the
    // mark's pixels, so the answer is still 110.
    EXPECT_EQ(measure_ink(img, -1e300, 0, 1e300, 5).darkest, 110);  // clipped to the page
}

// The percentiles are the sorted box's own: the value at rank ⌈share × pixels⌉, on boxes of every
// width modulo 4 (the count takes four pixels at a time), on grey pages and on one channel of RGB.
TEST(MarkLevel, PercentilesOfTheBoxAreThoseOfItsSortedValues) {
    std::uint32_t state = 12345;
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    for (const std::uint32_t channels : {1u, 3u}) {
        Image img(97, 61, channels);
        // Paper of two greys with scattered marks of any grey, as a scanned box is.
        for (auto& v : img.pixels) v = std::uint8_t(next() % 16 == 0 ? next() % 256 : 240 + next() % 2);
        for (std::uint32_t c = 0; c < channels; ++c) {
            ImageView view(img);
            view.data += c;  // one colour of each pixel, as a green view is
            for (const auto& [x0, y0, x1, y1] : {std::array<int, 4>{0, 0, 97, 61}, {3, 5, 4, 6}, {1, 2, 7, 9},
                                                 {10, 0, 19, 61}, {0, 30, 96, 31}, {33, 11, 90, 50}}) {
                std::vector<std::uint8_t> values;
                for (int y = y0; y < y1; ++y) {
                    for (int x = x0; x < x1; ++x) values.push_back(view.at(std::uint32_t(x), std::uint32_t(y)));
                }
                std::sort(values.begin(), values.end());
                const auto rank = [&](double share) {
                    const auto wanted = std::max<std::size_t>(1, std::size_t(std::ceil(share * double(values.size()))));
                    return values[wanted - 1];
                };
                const PageInk ink = measure_ink(view, x0, y0, x1, y1);
                EXPECT_EQ(int(ink.paper), int(rank(0.75))) << channels << " channels, channel " << c << ", x0 " << x0;
                EXPECT_EQ(int(ink.darkest), int(rank(0.01))) << channels << " channels, channel " << c << ", x0 " << x0;
            }
        }
    }
}

// Sheets drawn at design size and scanned clean at 200 dpi: grey, or RGB for drop-out print.
struct Sheet {
    // `colour` stays empty for a grey scan; `grey` is filled in both cases.
    ScanSession session;
    Alignment alignment;
};

// Draws the sheet at 1.5 times design size, scans it with slight blur and noise, and aligns the
// result. The session and the sheet carry the same alignment, because the readers are handed both.
Sheet scanned(const Template& tmpl, const synth::SheetContent& content, synth::PrintStyle print, bool colour) {
    Image master = synth::render_sheet(tmpl, &content, 1.5, print);
    // Turning the master grey before the scan makes the page come out with one channel, which
    // selects the grey branch below.
    if (!colour && master.channels == 3) master = to_grey(master);
    synth::ScanConditions scan;
    scan.blur = 0.5;
    scan.noise = 2;
    Sheet sheet;
    Image page = synth::scan_sheet(master, 1.5, tmpl, scan, 3);
    if (page.channels == 3) {
        // The grey copy has to be taken before `page` is moved into the session.
        sheet.session.grey = to_grey(page);
        sheet.session.colour = std::move(page);
    } else {
        sheet.session.grey = std::move(page);
    }
    auto aligned = align_page(sheet.session.grey, tmpl);
    // EXPECT is used because ASSERT can only return from a void function; after a failure the
    // sheet goes on with its default alignment.
    EXPECT_TRUE(aligned.ok());
    if (aligned) sheet.alignment = {aligned->transform, aligned->confidence};
    sheet.session.alignment = sheet.alignment;
    return sheet;
}

// The blank is the same sheet drawn without content, at scale 1.0 and not scanned. It is aligned
// on its own, so its transform differs from that of the filled scan, drawn at 1.5.
BlankReference blank_reference(const Template& tmpl, synth::PrintStyle print) {
    Image blank = synth::render_sheet(tmpl, nullptr, 1.0, print);
    if (blank.channels == 3) blank = to_grey(blank);
    const auto aligned = align_page(blank, tmpl);
    EXPECT_TRUE(aligned.ok());
    auto prepared = prepare_blank_reference(std::move(blank), aligned->transform, tmpl);
    EXPECT_TRUE(prepared.ok());
    return std::move(prepared.value());
}

synth::SheetContent marked(double grey) {
    synth::SheetContent content;
    // The roll holds each digit once, so reading it back correctly exercises all ten values. The
    // keys must match the template's field ids, which the tests use to look up the expected
    // values.
    content.values = {{"roll", "0123456789"}, {"booklet", "98765432"}, {"paper", "135790"}};
    content.mark = {grey, 0.9, 0.9};
    return content;
}

// A hard-pencil mark at grey 110 is ink to every reader: drop-out print in colour
// (self-registration), black print in grey (template reader), and both with the blank.
TEST(MarkLevel, PencilAtGrey110IsReadByEveryReader) {
    const Template tmpl = synth::sheet_template();
    for (const auto print : {synth::PrintStyle::DropOut, synth::PrintStyle::Black}) {
        // Drop-out print is scanned in colour and black print in grey, so the two rounds cover
        // both kinds of session.
        const bool colour = print == synth::PrintStyle::DropOut;
        const Sheet sheet = scanned(tmpl, marked(110), print, colour);
        const BlankReference blank = blank_reference(tmpl, print);
        const FieldContext context{sheet.session.grey, sheet.session, sheet.alignment.transform,
                                   sheet.alignment.confidence, tmpl.fields[0], nullptr};
        if (colour) {
            // Self-registration works on separate colour channels, so it is called directly only
            // in the colour round.
            const auto selfreg = selfreg_outcome(split_channels(sheet.session.colour), sheet.alignment.transform,
                                                 sheet.alignment.confidence, tmpl.fields[0]);
            ASSERT_TRUE(selfreg.has_value());
            EXPECT_EQ(selfreg->reading.value, "0123456789");
            EXPECT_FALSE(selfreg->reading.flagged);
        }
        const FieldReading by_template = read_with_template(context);
        EXPECT_EQ(by_template.value, "0123456789") << colour;
        EXPECT_FALSE(by_template.flagged) << colour;
        // The cast gives both list entries the same type; a bare nullptr beside a pointer would
        // leave the loop's list type undeducible. The chain runs first without and then with the
        // blank.
        for (const BlankReference* reference : {static_cast<const BlankReference*>(nullptr), &blank}) {
            const DecodeResult r = decode_sheet(sheet.session, sheet.alignment, tmpl, reference, BlankStatus::None);
            for (std::size_t k = 0; k < r.fields.size(); ++k) {
                // Fields are compared by id rather than by position in the content, and the
                // failure text names the reader that produced the value.
                EXPECT_EQ(r.fields[k].value, marked(110).values.at(tmpl.fields[k].id)) << r.fields[k].reader;
                EXPECT_FALSE(r.fields[k].flagged) << r.fields[k].reader;
            }
        }
    }
}

// A drop-out outline prints at grey about 185: on a grey page whose grid holds no mark at all, the
// measured level stays below it and every column comes back blank.
TEST(MarkLevel, DropOutOutlineAtGrey185IsNotInk) {
    const Template tmpl = synth::sheet_template();
    synth::SheetContent content = marked(60);
    // Eight underscores, one for each booklet column, leave this grid without a mark while the
    // other fields are still filled in at grey 60.
    content.values["booklet"] = "________";
    // Without colour the drop-out outline is merely light grey, so only the measured level can
    // tell it from ink.
    const Sheet sheet = scanned(tmpl, content, synth::PrintStyle::DropOut, false);
    const FieldContext context{sheet.session.grey, sheet.session, sheet.alignment.transform, sheet.alignment.confidence,
                               tmpl.fields[1], nullptr};
    // Even on pure white paper the level is at most 255 − 75 = 180, which is below the outline's
    // 185.
    EXPECT_LE(template_mark_level(sheet.session.grey, tmpl.fields[1], sheet.alignment.transform), 180);
    const ReaderOutcome r = template_outcome(context);
    EXPECT_EQ(r.reading.value, "________");
    // A wholly blank field is still flagged, so an empty answer does not pass as a confident
    // reading.
    EXPECT_TRUE(r.reading.flagged);
    for (const auto& column : r.columns) EXPECT_EQ(column.call, ColumnCall::Blank);
    const DecodeResult chain = decode_sheet(sheet.session, sheet.alignment, tmpl, nullptr, BlankStatus::None);
    EXPECT_TRUE(chain.fields[1].flagged);
}

// The blank-difference levels: a scan darker than the blank all over is brought to the blank's
// paper, and a half-erased mark lighter than the sheet's marks is not dark.
TEST(DifferenceLevels, FollowThePaperAndTheSheetsMarks) {
    const BubbleSamples paper(408, 250);
    // The factor 0.8 darkens paper and marks alike: paper 250 becomes 200, a mark of 120 becomes
    // 96.
    const auto scan_bubble = [](double grey) { return BubbleSamples(408, std::uint8_t(grey * 0.8)); };  // darker scan
    std::vector<std::vector<BubbleSamples>> blank(3, std::vector<BubbleSamples>(4, paper));
    std::vector<std::vector<BubbleSamples>> scan(3, std::vector<BubbleSamples>(4, scan_bubble(250)));
    // The marks lie on the diagonal, so every column has one mark and at least two untouched
    // bubbles to show its paper.
    for (std::size_t i = 0; i < 3; ++i) scan[i][i] = scan_bubble(120);  // one pencil mark per column
    scan[0][3] = scan_bubble(190);                                      // half erased
    const DifferenceLevels levels = difference_levels(blank, scan);
    // The gain is the blank's paper over the scan's paper, 250 / 200 = 1.25.
    EXPECT_NEAR(levels.gain, 1.25, 0.01);
    // With the gain, the marks return from 96 to 120, which is 130 darker than the paper; 0.6 of
    // that is 78. The tolerance leaves room for rounding to whole greys.
    EXPECT_NEAR(levels.dark_difference, 0.6 * 130, 1.5);
    EXPECT_EQ(leveled_fill_ratio(paper, scan[0][0], levels), 1.0);
    // The half-erased bubble goes from 152 back to 190, only 60 darker than the blank and so short
    // of the 78 needed.
    EXPECT_EQ(leveled_fill_ratio(paper, scan[0][3], levels), 0.0);
    EXPECT_EQ(leveled_fill_ratio(paper, scan[0][1], levels), 0.0);  // darker paper is not ink
    // With no marks at all the fixed difference of 40 holds.
    std::vector<std::vector<BubbleSamples>> empty(3, std::vector<BubbleSamples>(4, BubbleSamples(408, 250)));
    EXPECT_EQ(difference_levels(blank, empty).dark_difference, 40);
}

// A reader's outcome with one column per entry: row −1 blank, otherwise that row; `doubtful` columns
// have a row without a clear lead.
ReaderOutcome outcome(const char* reader, const std::vector<int>& rows, const std::vector<bool>& doubtful = {}) {
    ReaderOutcome o;
    o.reading.field_id = "roll";
    o.reading.reader = reader;
    // Confidence starts at 1 and is lowered to the weakest column's value, so one doubtful column
    // brings the whole reading down to 0.2.
    o.reading.confidence = 1;
    for (std::size_t c = 0; c < rows.size(); ++c) {
        ColumnReading column;
        column.column = std::uint32_t(c);
        ColumnOutcome call;
        if (rows[c] >= 0) {
            column.selected_row = std::uint32_t(rows[c]);
            column.selected_label = std::to_string(rows[c]);
            call.text = std::to_string(rows[c]);
            // The bounds check lets `doubtful` be shorter than `rows` or left out; columns past
            // its end are clean.
            call.call = c < doubtful.size() && doubtful[c] ? ColumnCall::Doubtful : ColumnCall::Clean;
            call.confidence = call.call == ColumnCall::Clean ? 0.9 : 0.2;
        } else {
            call.text = "_";
        }
        o.reading.value += call.text;
        o.reading.confidence = std::min(o.reading.confidence, call.confidence);
        o.reading.flagged = o.reading.flagged || call.call != ColumnCall::Clean;
        o.reading.columns.push_back(column);
        o.columns.push_back(call);
    }
    o.reading.computed_value = o.reading.value;
    return o;
}

// An empty column of the first reader may be filled by later ones as long as no column they both
// read differs. For 1__ followed by 12_ and 127, the second supplies the 2 and the third the 7,
// and the reader names are joined. If the conflict remains or a column stays open, the first
// reading is kept unchanged, with its own name and a flag.
TEST(ReadingChain, ReadersThatAgreeSettleEmptyLookingColumnsAndDisagreementFlags) {
    const struct {
        const char* name;
        ReaderOutcome first;
        std::vector<ReaderOutcome> others;
        std::string value;
        bool flagged;
        std::string reader;
    } cases[] = {
        {"the second reads the empty-looking column and agrees on the rest", outcome("blankdiff", {1, -1, 3}),
         {outcome("selfreg", {1, 2, 3})}, "123", false, "blankdiff+selfreg"},
        {"a reader that sees less than the first does not contradict it", outcome("selfreg", {1, -1, 3}),
         {outcome("read", {-1, 2, 3})}, "123", false, "selfreg+read"},
        {"the third settles what the second could not", outcome("blankdiff", {1, -1, -1}),
         {outcome("selfreg", {1, 2, -1}), outcome("read", {1, 2, 7})}, "127", false, "blankdiff+selfreg+read"},
        {"two readers disagreeing on a read column: flagged", outcome("blankdiff", {1, -1, 3}),
         {outcome("selfreg", {1, 2, 4})}, "1_3", true, "blankdiff"},
        {"a later reader's doubtful column: flagged", outcome("blankdiff", {1, -1, 3}),
         {outcome("selfreg", {1, 2, 3}, {false, true, false})}, "1_3", true, "blankdiff"},
        {"a column empty to every reader: flagged", outcome("selfreg", {1, -1, 3}), {outcome("read", {1, -1, 3})},
         "1_3", true, "selfreg"},
        {"the first reader's own doubtful column keeps its flag", outcome("selfreg", {1, -1, 3}, {false, false, true}),
         {outcome("read", {1, 2, 3})}, "1_3", true, "selfreg"},
        {"a clean first reading is kept", outcome("read", {1, 2, 3}), {outcome("selfreg", {4, 5, 6})}, "123", false,
         "read"},
    };
    for (const auto& c : cases) {
        std::vector<const ReaderOutcome*> others;
        // The pointers refer to the outcomes inside the table, which outlive the call.
        for (const auto& o : c.others) others.push_back(&o);
        const FieldReading r = merge_readings(c.first, others);
        EXPECT_EQ(r.value, c.value) << c.name;
        EXPECT_EQ(r.computed_value, c.value) << c.name;
        EXPECT_EQ(r.flagged, c.flagged) << c.name;
        EXPECT_EQ(r.reader, c.reader) << c.name;
        // The column count is asserted because the loop below indexes three columns.
        ASSERT_EQ(r.columns.size(), 3u) << c.name;
        if (!c.flagged) {
            // Every clean column carries 0.9, so a settled reading must take a filled column's
            // confidence from the reader that supplied it.
            EXPECT_NEAR(r.confidence, 0.9, 1e-12) << c.name;
            // A filled column needs its selected row as well as its character in the value.
            for (std::size_t k = 0; k < 3; ++k) EXPECT_TRUE(r.columns[k].selected_row.has_value()) << c.name;
        }
    }
}

}  // namespace
}  // namespace lumora::omr
