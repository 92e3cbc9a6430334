// The accuracy suite: 210 synthesized sheets across the conditions a station meets (150 to 300 dpi,
// rotation up to 3°, feed offsets up to 150 template units, heavy, normal and faint marks, ragged
// marks, stray marks, erasures, blur, noise, uneven lighting, JPEG quality 60 to 95, every
// encoding), plus sheets marked lighter than the fixed dark level (grey 200) and sheets both skewed
// and fed far off their place, which the aligner cannot bring back. Every field is either read correctly, flagged
// for review, or misread silently; the last must never happen. Prints a table per condition and
// writes it to accuracy.md in the build folder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <iostream>
#include <sstream>

#include <unistd.h>

#include "corpus.hpp"
#include "omr/align/align.hpp"
#include "omr/read/decode.hpp"
#include "omr/image/image_convert.hpp"
#include "omr/pdf/pdf_pages.hpp"
#include "sheet_layout.hpp"

namespace lumora {
namespace {

constexpr int kVariedSheets = 210;
constexpr int kLightMarkSheets = 10;
constexpr int kSkewedAndShiftedSheets = 10;  // beyond what the shift consensus can bring back

struct Tally {
    int sheets = 0, unaligned = 0, fields = 0, correct = 0, flagged = 0, silent = 0;
    void add(const Tally& t) {
        sheets += t.sheets;
        unaligned += t.unaligned;
        fields += t.fields;
        correct += t.correct;
        flagged += t.flagged;
        silent += t.silent;
    }
};

// The condition buckets a sheet falls into, one per dimension.
std::vector<std::string> buckets(const synth::SheetPlan& p, bool light_marks, bool skewed_and_shifted) {
    const double rot = std::abs(p.scan.rotation_deg);
    const double shift = std::max(std::abs(p.scan.shift_x), std::abs(p.scan.shift_y));
    std::ostringstream dpi;
    dpi << "dpi " << int(p.scan.dpi);
    return {
        std::string("encoding ") + synth::encoding_name(p.encoding),
        dpi.str(),
        rot < 1 ? "rotation < 1°" : rot < 2 ? "rotation 1-2°" : "rotation 2-3°",
        shift <= 30 ? "shift <= 30 units" : shift <= 100 ? "shift 30-100 units" : "shift 100-150 units",
        light_marks ? "light marks (grey 200)" : "marks " + p.mark_name,
        p.content.mark.neatness < 0.6 ? "ragged marks (neatness < 0.6)" : "neat marks (neatness >= 0.6)",
        p.content.stray_marks > 0 ? "stray marks" : "no stray marks",
        p.content.erasures > 0 ? "erasures" : "no erasures",
        p.scan.jpeg_quality < 75 ? "JPEG quality < 75" : "JPEG quality >= 75",
        skewed_and_shifted ? "shift 110-150 units with rotation 2-3°" : "other sheets",
    };
}

// Extracts, aligns and decodes one sheet as the three reading commands do.
Tally read_sheet(const std::string& pdf, const omr::Template& tmpl, const synth::SheetPlan& plan) {
    Tally t;
    t.sheets = 1;
    t.fields = int(tmpl.fields.size());
    auto page = omr::extract_page_image(pdf);
    if (!page) {
        ADD_FAILURE() << plan.file << ": " << page.error();
        return t;
    }
    omr::ScanSession session;
    if (page->channels == 1) {
        session.grey = std::move(page).value();
    } else {
        omr::convert_to_grey(*page, session.grey);
        session.colour = std::move(page).value();
    }
    auto aligned = omr::align_page(session.grey, tmpl);
    if (!aligned) {
        // The UI rejects or reviews a sheet that does not align: never a silent misread.
        t.unaligned = 1;
        t.flagged = t.fields;
        return t;
    }
    session.located_fiducials = aligned->fiducials;
    const omr::Alignment alignment{aligned->transform, aligned->confidence};
    const auto result = omr::decode_sheet(session, alignment, tmpl, nullptr, omr::BlankStatus::None);
    for (const auto& field : result.fields) {
        const bool right = field.value == plan.content.values.at(field.field_id);
        if (field.flagged) ++t.flagged;
        else if (right) ++t.correct;
        else {
            ++t.silent;
            ADD_FAILURE() << "silent misread in " << plan.file << " field " << field.field_id << ": read " << field.value
                          << ", marked " << plan.content.values.at(field.field_id) << ", conditions "
                          << synth::conditions_json(plan).dump();
        }
    }
    return t;
}

TEST(Accuracy, NoSilentMisreadsAcrossScanningConditions) {
    const omr::Template tmpl = synth::sheet_template();
    const auto folder = std::filesystem::temp_directory_path() / ("lumora-accuracy-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string pdf = (folder / "sheet.pdf").string();

    std::map<std::string, Tally> table;
    Tally total;
    const auto& encodings = synth::all_encodings();
    for (int i = 0; i < kVariedSheets + kLightMarkSheets + kSkewedAndShiftedSheets; ++i) {
        synth::CorpusOptions options;
        options.seed = 2024;
        options.vary = true;
        options.encoding = encodings[std::size_t(i) % encodings.size()];
        const bool light_marks = i >= kVariedSheets && i < kVariedSheets + kLightMarkSheets;
        const bool skewed_and_shifted = i >= kVariedSheets + kLightMarkSheets;
        synth::SheetPlan plan = synth::plan_sheet(options, tmpl, i);
        if (skewed_and_shifted) {
            const double sign = i % 2 ? 1 : -1;
            plan.scan.rotation_deg = sign * (2 + (i % 5) * 0.25);
            plan.scan.shift_x = -sign * (110 + (i % 4) * 13);
            plan.scan.shift_y = sign * (110 + (i % 3) * 20);
        }
        // Lighter than the fixed dark level of 140 even where uneven lighting darkens the page by a quarter.
        if (light_marks) plan.content.mark.ink = 200;
        auto encoded = synth::synthesize_sheet(plan, tmpl);
        ASSERT_TRUE(encoded.ok()) << encoded.error();
        ASSERT_TRUE(synth::write_image_pdf(pdf, {*encoded}, plan.scan.dpi).ok());
        const Tally t = read_sheet(pdf, tmpl, plan);
        total.add(t);
        for (const auto& b : buckets(plan, light_marks, skewed_and_shifted)) table[b].add(t);
        // Marks this light are read against the sheet's own empty bubbles where nothing else in the
        // column competes (a partly erased mark may be as dark as they are): read or flagged, and
        // never misread, as every other sheet.
    }
    std::filesystem::remove_all(folder);

    std::ostringstream out;
    out << "| condition | sheets | not aligned | fields | read correctly | flagged | silent misreads |\n"
        << "|---|---:|---:|---:|---:|---:|---:|\n";
    const auto row = [&](const std::string& name, const Tally& t) {
        out << "| " << name << " | " << t.sheets << " | " << t.unaligned << " | " << t.fields << " | " << t.correct << " | "
            << t.flagged << " | " << t.silent << " |\n";
    };
    for (const auto& [name, t] : table) row(name, t);
    row("**all sheets**", total);
    std::cout << out.str();
    if (const char* build = std::getenv("LUMORA_BUILD_DIR")) std::ofstream(std::string(build) + "/accuracy.md") << out.str();

    EXPECT_EQ(total.silent, 0);
    // Flagging everything would also avoid misreads: most fields of readable sheets must be read.
    EXPECT_GE(total.correct, int(0.85 * kVariedSheets * tmpl.fields.size())) << "too many fields sent to review";
}

}  // namespace
}  // namespace lumora
