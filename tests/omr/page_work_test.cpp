// The page work the image-based readers share between the fields of a sheet (working scan,
// keypoints, descriptors, matches, colour channels) must not change any reading: every field reads
// exactly as it does with the work done for it alone.
#include "omr/page_work.hpp"

#include <gtest/gtest.h>

#include "omr/align.hpp"
#include "omr/decode.hpp"
#include "omr/image_convert.hpp"
#include "render.hpp"
#include "scanner.hpp"
#include "sheet_layout.hpp"

namespace lumora::omr {
namespace {

// The alignment is held twice, in the session and beside it, because decode_sheet takes both.
// scanned_sheet fills them with the same value.
struct Sheet {
    ScanSession session;
    Alignment alignment;
};

// Renders a filled sheet, distorts it as a scanner would and aligns the result. The checks here
// are EXPECT because the fatal ASSERT macros need a function returning void; if alignment fails,
// the sheet keeps a default one and the test is marked failed.
Sheet scanned_sheet(const Template& tmpl, double dpi, bool colour) {
    synth::SheetContent content;
    content.values = {{"roll", "0123456789"}, {"booklet", "98765432"}, {"paper", "135790"}};
    const Image master = synth::render_sheet(tmpl, &content, 1.5);
    synth::ScanConditions scan;
    scan.dpi = dpi;
    scan.rotation_deg = 1.2;
    scan.shift_x = 12;
    scan.blur = 0.6;
    scan.noise = 2;
    Sheet sheet;
    sheet.session.grey = synth::scan_sheet(master, 1.5, tmpl, scan, 5);
    // Tinted from the finished grey scan, so both images share the same rotation, shift and noise,
    // and one alignment fits both.
    if (colour) sheet.session.colour = synth::tint_to_rgb(sheet.session.grey);
    auto aligned = align_page(sheet.session.grey, tmpl);
    EXPECT_TRUE(aligned.ok()) << aligned.error();
    if (aligned) sheet.alignment = {aligned->transform, aligned->confidence};
    sheet.session.alignment = sheet.alignment;
    return sheet;
}

// The blank must be aligned before it is moved into prepare_blank_reference, which needs the
// transform found on it.
BlankReference blank_reference(const Template& tmpl) {
    Image blank = synth::render_sheet(tmpl, nullptr, 1.0);
    const auto aligned = align_page(blank, tmpl);
    EXPECT_TRUE(aligned.ok()) << aligned.error();
    auto prepared = prepare_blank_reference(std::move(blank), aligned->transform, tmpl);
    EXPECT_TRUE(prepared.ok()) << prepared.error();
    return std::move(prepared.value());
}

// Decodes the whole sheet once, then reads each digit grid again with a context of its own and
// compares the two as JSON text. The reader name is checked as well, so two equal readings from an
// unintended reader still fail.
void expect_same_as_per_field(const Sheet& sheet, const Template& tmpl, const BlankReference* blank,
                              const char* reader) {
    const DecodeResult shared = decode_sheet(sheet.session, sheet.alignment, tmpl, blank, BlankStatus::None);
    // Counts digit grids only, as the decoded fields are expected to hold one entry per grid in
    // template order. Advancing it for other fields would pair the wrong readings.
    std::size_t k = 0;
    for (const auto& field : tmpl.fields) {
        if (!field.is_digit_grid()) continue;
        const FieldContext context{sheet.session.grey, sheet.session, sheet.alignment.transform,
                                   sheet.alignment.confidence, field, blank};
        const FieldReading alone = read_field(context);
        ASSERT_LT(k, shared.fields.size());
        EXPECT_EQ(to_json(shared.fields[k]).dump(), to_json(alone).dump()) << field.id;
        EXPECT_EQ(shared.fields[k].reader, reader) << field.id;
        ++k;
    }
}

TEST(PageWork, SharedBlankdiffWorkReadsLikePerFieldWork) {
    const Template tmpl = synth::sheet_template();
    const BlankReference blank = blank_reference(tmpl);
    // 150 dpi against a 200 dpi blank: the working scan is resampled.
    const Sheet sheet = scanned_sheet(tmpl, 150, false);
    expect_same_as_per_field(sheet, tmpl, &blank, "blankdiff");
    const DecodeResult result = decode_sheet(sheet.session, sheet.alignment, tmpl, &blank, BlankStatus::Used);
    // Agreement alone would also hold if both ways misread alike, so the values are checked
    // against those written on the sheet.
    EXPECT_EQ(result.fields.at(0).value, "0123456789");
    EXPECT_EQ(result.fields.at(1).value, "98765432");
}

TEST(PageWork, SharedColourChannelsReadLikePerFieldChannels) {
    const Template tmpl = synth::sheet_template();
    const Sheet sheet = scanned_sheet(tmpl, 200, true);
    const DecodeResult result = decode_sheet(sheet.session, sheet.alignment, tmpl, nullptr, BlankStatus::None);
    // The expected reader is whichever one read the first field, so the test requires every digit
    // grid to use that same reader without fixing its name.
    expect_same_as_per_field(sheet, tmpl, nullptr, result.fields.at(0).reader.c_str());
}

}  // namespace
}  // namespace lumora::omr
