// Accuracy of the image-based readers on synthesized sheets, condition by condition: the template
// reader alone, the chain without a blank (self-registration, then the template reader) and the
// chain with the blank page (blank difference first). For every reader and condition it prints
// fields read correctly, flagged for review, and silent misreads (wrong and not flagged).
//
// Conditions: digits pre-printed inside the bubbles (every sheet), light pencil, partly erased
// marks, grey and colour scans, rotation up to 3°, 150 to 300 dpi against a 200 dpi blank, and
// grids printed off their template position in a drop-out colour (what self-registration is for).
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "omr/align/align.hpp"
#include "omr/blank/blank_reference.hpp"
#include "omr/read/decode.hpp"
#include "omr/image/image_convert.hpp"
#include "omr/read/read.hpp"
#include "render.hpp"
#include "scanner.hpp"
#include "sheet_layout.hpp"

namespace lumora::omr {
namespace {

struct Condition {
    const char* name;
    double dpi = 200;
    double rotation = 0;
    bool colour_scan = false;
    const char* mark = "normal";
    int erasures = 0;
    bool drifted_colour_grid = false;  // grid printed 10 units right, 8 down, pitch 3 % larger, teal
    // Whether the reader meant for this condition must match the template reader here. Light pencil
    // (grey about 110) is below neither reader's fixed dark level on the green channel (90), and a
    // half-erased mark beside a mark is ambiguous to the blank-difference rule: both are flagged
    // for review, never misread, and are reported without the comparison.
    bool compared = true;
};

const Condition kConditions[] = {
    {"labels, clean 200 dpi", 200, 0.4},
    {"light pencil", 200, -0.7, false, "faint"},
    {"partly erased", 250, 0.8, false, "normal", 3, false, false},
    {"colour scan 300 dpi", 300, -1.1, true},
    {"rotated 3 deg 250 dpi", 250, 3.0},
    {"150 dpi", 150, -2.0},
    {"drifted colour grid", 200, 0.6, true, "normal", 0, true},
    {"drifted colour grid 300 dpi", 300, -1.5, true, "normal", 0, true},
    {"drifted colour grid, light pencil", 250, 1.0, true, "faint", 0, true, false},
};
constexpr int kSheetsPerCondition = 4;

struct Tally {
    int correct = 0, flagged = 0, misread = 0;
};

synth::MarkStyle mark_style(const std::string& kind) {
    if (kind == "faint") return {110, 0.85, 0.8};
    return {60, 0.92, 0.85};
}

// The template as printed: every grid moved and stretched a little, as a drifting press does.
Template drifted(const Template& tmpl) {
    Template out = tmpl;
    for (auto& f : out.fields) {
        const Point tl = f.top_left;
        f.top_left = {tl.x + 10, tl.y + 8};
        f.bottom_right = {tl.x + 10 + (f.bottom_right.x - tl.x) * 1.03, tl.y + 8 + (f.bottom_right.y - tl.y) * 1.03};
    }
    return out;
}

// The sheet in colour: bubbles and their labels printed teal (inside the grids' boxes), pencil and
// everything else grey. Returned as three grey masters, one per channel.
std::array<Image, 3> colour_masters(const Image& blank, const Image& marked, const Template& printed, double scale) {
    std::array<Image, 3> channels{marked, marked, marked};
    const double teal[3] = {40, 165, 190};
    for (const auto& f : printed.fields) {
        const double margin = f.bubble_width;
        const auto x0 = std::uint32_t((f.top_left.x - margin) * scale), x1 = std::uint32_t((f.bottom_right.x + margin) * scale);
        const auto y0 = std::uint32_t((f.top_left.y - margin) * scale), y1 = std::uint32_t((f.bottom_right.y + margin) * scale);
        for (std::uint32_t y = y0; y < y1 && y < blank.height; ++y) {
            for (std::uint32_t x = x0; x < x1 && x < blank.width; ++x) {
                const double b = blank.at(x, y), m = marked.at(x, y);
                const double coverage = std::clamp((255 - b) / (255 - 70), 0.0, 1.0);
                for (int c = 0; c < 3; ++c) {
                    const double print = 255 - coverage * (255 - teal[c]);
                    const double value = m < b - 8 ? std::min(print, m) : print;
                    channels[std::size_t(c)].at(x, y) = std::uint8_t(std::lround(value));
                }
            }
        }
    }
    return channels;
}

struct Sheet {
    ScanSession session;
    Alignment alignment;
    std::map<std::string, std::string> values;
};

Sheet make_sheet(const Template& tmpl, const Condition& c, int index) {
    synth::SheetContent content;
    std::uint64_t s = 0x51ed + std::uint64_t(index) * 7919;
    for (const auto& f : tmpl.fields) {
        std::string digits;
        for (std::uint32_t k = 0; k < f.columns; ++k) {
            s = s * 6364136223846793005ULL + 1442695040888963407ULL;
            digits += char('0' + (s >> 33) % 10);
        }
        content.values[f.id] = digits;
    }
    content.mark = mark_style(c.mark);
    content.erasures = c.erasures;
    content.seed = std::uint64_t(index) + 11;

    const Template printed = c.drifted_colour_grid ? drifted(tmpl) : tmpl;
    const Image marked = synth::render_sheet(printed, &content, 1.5);
    synth::ScanConditions scan;
    scan.dpi = c.dpi;
    scan.rotation_deg = c.rotation;
    scan.shift_x = 6.0 * (index % 3) - 6;
    scan.shift_y = 4.0 * (index % 2);
    scan.blur = 0.5 * c.dpi / 200;
    scan.noise = 2.5;
    scan.lighting = 0.1;

    Sheet sheet;
    sheet.values = content.values;
    if (c.drifted_colour_grid) {
        const Image blank = synth::render_sheet(printed, nullptr, 1.5);
        const auto masters = colour_masters(blank, marked, printed, 1.5);
        std::array<Image, 3> scans;
        for (std::size_t k = 0; k < 3; ++k) scans[k] = synth::scan_sheet(masters[k], 1.5, tmpl, scan, std::uint64_t(index));
        sheet.session.colour = Image(scans[0].width, scans[0].height, 3);
        for (std::size_t p = 0; p < scans[0].pixels.size(); ++p) {
            for (std::size_t k = 0; k < 3; ++k) sheet.session.colour.pixels[3 * p + k] = scans[k].pixels[p];
        }
        sheet.session.grey = to_grey(sheet.session.colour);
    } else {
        sheet.session.grey = synth::scan_sheet(marked, 1.5, tmpl, scan, std::uint64_t(index));
        if (c.colour_scan) sheet.session.colour = synth::tint_to_rgb(sheet.session.grey);
    }
    auto aligned = align_page(sheet.session.grey, tmpl);
    if (aligned) sheet.alignment = {aligned->transform, aligned->confidence};
    sheet.session.alignment = sheet.alignment;
    return sheet;
}

// The blank page as the designer uploaded it: the printed sheet at 200 dpi, unmarked.
std::shared_ptr<const BlankReference> blank_for(const Template& tmpl, bool drifted_colour) {
    const Template printed = drifted_colour ? drifted(tmpl) : tmpl;
    Image blank = synth::render_sheet(printed, nullptr, 1.0);
    if (drifted_colour) blank = to_grey([&] {
        const auto masters = colour_masters(blank, blank, printed, 1.0);
        Image rgb(blank.width, blank.height, 3);
        for (std::size_t p = 0; p < blank.pixels.size(); ++p) {
            for (std::size_t k = 0; k < 3; ++k) rgb.pixels[3 * p + k] = masters[k].pixels[p];
        }
        return rgb;
    }());
    const auto aligned = align_page(blank, tmpl);
    if (!aligned) return nullptr;
    auto prepared = prepare_blank_reference(std::move(blank), aligned->transform, tmpl);
    if (!prepared) return nullptr;
    return std::make_shared<const BlankReference>(std::move(prepared.value()));
}

void tally(Tally& t, const FieldReading& r, const std::string& expected) {
    if (r.flagged) {
        ++t.flagged;
    } else if (r.value == expected) {
        ++t.correct;
    } else {
        ++t.misread;
        std::printf("    silent misread by %s: %s read %s, marked %s\n", r.reader.c_str(), r.field_id.c_str(),
                    r.value.c_str(), expected.c_str());
    }
}

TEST(BlankReadersAccuracy, PerReaderAndCondition) {
    const Template tmpl = synth::sheet_template();
    const auto blank = blank_for(tmpl, false);
    const auto drifted_blank = blank_for(tmpl, true);
    ASSERT_TRUE(blank);
    ASSERT_TRUE(drifted_blank);

    std::map<std::string, std::map<std::string, Tally>> table;  // condition → configuration → tally
    std::map<std::string, int> readers_used;
    for (const Condition& c : kConditions) {
        for (int i = 0; i < kSheetsPerCondition; ++i) {
            const Sheet sheet = make_sheet(tmpl, c, i);
            ASSERT_GT(sheet.alignment.confidence, 0.5) << c.name << " sheet " << i;
            const BlankReference* reference = c.drifted_colour_grid ? drifted_blank.get() : blank.get();
            const DecodeResult without = decode_sheet(sheet.session, sheet.alignment, tmpl, nullptr, BlankStatus::None);
            const DecodeResult with = decode_sheet(sheet.session, sheet.alignment, tmpl, reference, BlankStatus::Used);
            std::size_t k = 0;
            for (const auto& field : tmpl.fields) {
                const std::string& expected = sheet.values.at(field.id);
                const FieldContext context{sheet.session.grey, sheet.session, sheet.alignment.transform,
                                           sheet.alignment.confidence, field, nullptr};
                tally(table[c.name]["template reader"], read_with_template(context), expected);
                tally(table[c.name]["chain, no blank"], without.fields[k], expected);
                tally(table[c.name]["chain, blank"], with.fields[k], expected);
                ++readers_used[without.fields[k].reader + " (no blank)"];
                ++readers_used[with.fields[k].reader + " (blank)"];
                ++k;
            }
        }
    }

    std::printf("\n%-34s %-18s %8s %8s %8s\n", "condition", "configuration", "correct", "flagged", "misread");
    int chain_misreads = 0;
    for (const Condition& c : kConditions) {
        for (const char* config : {"template reader", "chain, no blank", "chain, blank"}) {
            const Tally& t = table[c.name][config];
            std::printf("%-34s %-18s %8d %8d %8d\n", c.name, config, t.correct, t.flagged, t.misread);
            if (std::string(config) != "template reader") chain_misreads += t.misread;
        }
    }
    std::printf("\nfields by reader:");
    for (const auto& [reader, count] : readers_used) std::printf(" %s %d;", reader.c_str(), count);
    std::printf("\n");

    EXPECT_EQ(chain_misreads, 0);
    // Each reader at least as accurate as the template reader where it is meant to help: the blank
    // on sheets with digits printed inside the bubbles, self-registration on drifted grids.
    for (const Condition& c : kConditions) {
        if (!c.compared) continue;
        const int plain = table[c.name]["template reader"].correct;
        if (c.drifted_colour_grid) {
            EXPECT_GE(table[c.name]["chain, no blank"].correct, plain) << c.name;
        } else {
            EXPECT_GE(table[c.name]["chain, blank"].correct, plain) << c.name;
        }
    }
}

}  // namespace
}  // namespace lumora::omr
