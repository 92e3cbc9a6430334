// The page work the image-based readers share between the fields of a sheet (working scan,
// keypoints, descriptors, matches, colour channels) must not change any reading: every field reads
// exactly as it does with the work done for it alone.
#include "omr/blank/page_work.hpp"

#include <gtest/gtest.h>

#include "omr/align/align.hpp"
#include "omr/read/decode.hpp"
#include "omr/image/image_convert.hpp"
#include "render.hpp"
#include "scanner.hpp"
#include "sheet_layout.hpp"

namespace lumora::omr {
namespace {

// The alignment is held twice, here and inside the session, and scanned_sheet sets both to the
// same value. Keep them equal, since decode_sheet receives both.
struct Sheet {
    ScanSession session;
    Alignment alignment;
};

// Draws a filled-in sheet, puts it through a simulated scan with slight rotation, shift, blur and
// noise, then aligns the result as a real scan would be. The 1.5 passed to scan_sheet has to be
// the scale the master was rendered at.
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
    // The colour page is made from the finished grey scan, so both have the same geometry and one
    // alignment serves both.
    if (colour) sheet.session.colour = synth::tint_to_rgb(sheet.session.grey);
    auto aligned = align_page(sheet.session.grey, tmpl);
    // A helper that returns a value cannot use ASSERT, so a failed alignment is recorded here and
    // the sheet keeps its default alignment.
    EXPECT_TRUE(aligned.ok()) << aligned.error();
    if (aligned) sheet.alignment = {aligned->transform, aligned->confidence};
    sheet.session.alignment = sheet.alignment;
    return sheet;
}

// Renders the template with no content, at scale 1.0. The page is aligned before the call that
// moves it into the reference, because the transform has to be measured on the image while this
// function still holds it.
BlankReference blank_reference(const Template& tmpl) {
    Image blank = synth::render_sheet(tmpl, nullptr, 1.0);
    const auto aligned = align_page(blank, tmpl);
    EXPECT_TRUE(aligned.ok()) << aligned.error();
    auto prepared = prepare_blank_reference(std::move(blank), aligned->transform, tmpl);
    EXPECT_TRUE(prepared.ok()) << prepared.error();
    return std::move(prepared.value());
}

// Decodes the whole sheet once, where the fields share their page work, then reads each field from
// a fresh context that carries none. Comparing the JSON text covers every value that is
// serialised, not just the digits. Pass a null blank to test the readers that work without one.
void expect_same_as_per_field(const Sheet& sheet, const Template& tmpl, const BlankReference* blank,
                              const char* reader) {
    const DecodeResult shared = decode_sheet(sheet.session, sheet.alignment, tmpl, blank, BlankStatus::None);
    // Counts digit grids, not template fields: other fields are skipped below, so the position in
    // tmpl.fields cannot index shared.fields.
    std::size_t k = 0;
    for (const auto& field : tmpl.fields) {
        if (!field.is_digit_grid()) continue;
        const FieldContext context{sheet.session.grey, sheet.session, sheet.alignment.transform,
                                   sheet.alignment.confidence, field, blank};
        const FieldReading alone = read_field(context);
        ASSERT_LT(k, shared.fields.size());
        EXPECT_EQ(to_json(shared.fields[k]).dump(), to_json(alone).dump()) << field.id;
        // Without this check both runs could fall back to another reader, agree with each other,
        // and leave the intended one untested.
        EXPECT_EQ(shared.fields[k].reader, reader) << field.id;
        ++k;
    }
}

TEST(PageWork, SharedBlankdiffWorkReadsLikePerFieldWork) {
    const Template tmpl = synth::sheet_template();
    const BlankReference blank = blank_reference(tmpl);
    // 150 dpi against a 200 dpi blank: measured at the scan's own resolution.
    const Sheet sheet = scanned_sheet(tmpl, 150, false);
    expect_same_as_per_field(sheet, tmpl, &blank, "blankdiff");
    const DecodeResult result = decode_sheet(sheet.session, sheet.alignment, tmpl, &blank, BlankStatus::Used);
    // Two equal readings could both be wrong, so the values are also compared with those
    // scanned_sheet filled in.
    EXPECT_EQ(result.fields.at(0).value, "0123456789");
    EXPECT_EQ(result.fields.at(1).value, "98765432");
}

TEST(BlankdiffPage, AScanBelowTheBlanksResolutionIsMeasuredAsItIsAndItsBubblesLandOnItsMarks) {
    const Template tmpl = synth::sheet_template();
    const BlankReference blank = blank_reference(tmpl);
    for (const double dpi : {150.0, 200.0, 300.0}) {
        const Sheet sheet = scanned_sheet(tmpl, dpi, false);
        // At the lower resolutions the page works directly on the sheet's pixels, so the sheet has
        // to outlive it.
        const BlankdiffPage page(sheet.session.grey, sheet.alignment.transform, blank);
        ASSERT_TRUE(page.descriptors_ok()) << dpi;
        // 150 and 200 dpi: the scan itself, no copy; 300 dpi: brought down to the blank's scale.
        EXPECT_EQ(page.working().data == sheet.session.grey.pixels.data(), dpi <= 200) << dpi;
        // Working pixels per blank pixel: per scan pixel, times scan pixels per blank pixel (1 / r).
        EXPECT_NEAR(page.blank_to_working(), page.scan_to_working() / page.rescale(), 1e-9) << dpi;
        // The blank-difference reading and the template reader put every marked bubble at the same
        // place of the scan page, within a fifth of a bubble.
        const DecodeResult with_blank = decode_sheet(sheet.session, sheet.alignment, tmpl, &blank, BlankStatus::Used);
        // The same scan read without the blank serves as the reference for both values and
        // positions.
        const DecodeResult without = decode_sheet(sheet.session, sheet.alignment, tmpl, nullptr, BlankStatus::None);
        ASSERT_EQ(with_blank.fields.size(), without.fields.size());
        // Despite its name this is the tolerance, a fifth of the bubble size in scan pixels. It
        // grows with the resolution: a 30-pixel bubble allows 6 pixels.
        const double bubble_px = 0.2 * field_geometry(tmpl.fields.at(0), sheet.alignment.transform).bubble_px;
        for (std::size_t f = 0; f < with_blank.fields.size(); ++f) {
            const FieldReading& a = with_blank.fields[f];
            const FieldReading& b = without.fields[f];
            EXPECT_EQ(a.reader, "blankdiff") << dpi;
            EXPECT_EQ(a.value, b.value) << dpi << " " << a.field_id;
            for (std::size_t c = 0; c < a.columns.size() && c < b.columns.size(); ++c) {
                const auto& row = a.columns[c].selected_row;
                // A column without a selected row has no marked bubble whose place could be
                // compared.
                if (!row) continue;
                const BubbleReading& p = a.columns[c].bubbles.at(*row);
                const BubbleReading& q = b.columns[c].bubbles.at(*row);
                EXPECT_NEAR(p.x_px, q.x_px, bubble_px) << dpi << " " << a.field_id << " column " << c;
                EXPECT_NEAR(p.y_px, q.y_px, bubble_px) << dpi << " " << a.field_id << " column " << c;
            }
        }
    }
}

// Requested scales are rounded to steps: 0.7501 and 0.7499 both become 0.75 and have to return the
// very same object, while 0.5 gets its own. The three pointers stay alive during the comparison,
// so equal addresses do mean one shared result.
TEST(BlankScales, DescribeTheBlankOncePerScaleStep) {
    const Template tmpl = synth::sheet_template();
    const BlankReference blank = blank_reference(tmpl);
    const auto a = blank.scales->at(blank.grey, blank.test_pairs, 0.7501);
    const auto b = blank.scales->at(blank.grey, blank.test_pairs, 0.7499);
    const auto c = blank.scales->at(blank.grey, blank.test_pairs, 0.5);
    EXPECT_EQ(a.get(), b.get());  // one step: worked out once
    EXPECT_NE(a.get(), c.get());
    EXPECT_DOUBLE_EQ(a->scale, 0.75);
    ASSERT_TRUE(a->ok);
    EXPECT_FALSE(a->descriptors.empty());
    for (const Descriptor& d : a->descriptors) {
        // Keypoints are in pixels of the scaled blank, not of the original. For a blank 1000
        // pixels wide, x has to stay below 750.
        EXPECT_LT(d.keypoint.x, std::uint32_t(0.75 * blank.grey.width));
        EXPECT_LT(d.keypoint.y, std::uint32_t(0.75 * blank.grey.height));
    }
}

TEST(PageWork, SharedColourChannelsReadLikePerFieldChannels) {
    const Template tmpl = synth::sheet_template();
    const Sheet sheet = scanned_sheet(tmpl, 200, true);
    const DecodeResult result = decode_sheet(sheet.session, sheet.alignment, tmpl, nullptr, BlankStatus::None);
    // The expected reader is taken from the first field instead of being spelled out, so the check
    // demands that all digit grids use the same one. The name points into result, which has to
    // live until the call returns.
    expect_same_as_per_field(sheet, tmpl, nullptr, result.fields.at(0).reader.c_str());
}

}  // namespace
}  // namespace lumora::omr
