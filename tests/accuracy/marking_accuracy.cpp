// Accuracy on sheets marked the way candidates mark them and scanned the way stations scan them:
// pen, soft and hard pencil (grey 15 to 125), light and partly erased marks, stray marks, columns
// left empty or marked twice, bubbles printed black or in a drop-out cyan with their labels inside,
// 150 to 300 dpi, rotation up to 3°, feed offsets, grey, RGB and CMYK pages in JPEG and Flate.
// Every sheet is read twice through the reading chain: with the blank page and without.
//
// Counted per field: a clean field (every column marked once) is read correctly and not flagged,
// flagged, or misread silently; a field with an ambiguous column (empty or marked twice) must be
// flagged, else it is a silent misread too. Goals: no silent misread, at least 99 % of clean fields
// read and not flagged, every ambiguous column flagged, in both modes.
//
// LUMORA_MARKING_SHEETS=N reads N sheets instead of 300 (a longer campaign); the table is printed
// and written to marking-accuracy.md in LUMORA_BUILD_DIR when that is set.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <thread>

#include <unistd.h>

#include "corpus.hpp"
#include "omr/align/align.hpp"
#include "omr/blank/blank_reference.hpp"
#include "omr/read/decode.hpp"
#include "omr/image/image_convert.hpp"
#include "omr/pdf/pdf_pages.hpp"
#include "sheet_layout.hpp"

namespace lumora {
namespace {

constexpr int kDefaultSheets = 300;

struct Tally {
    int sheets = 0, clean = 0, clean_read = 0, clean_flagged = 0, silent = 0, ambiguous = 0, ambiguous_flagged = 0;
    void add(const Tally& t) {
        sheets += t.sheets;
        clean += t.clean;
        clean_read += t.clean_read;
        clean_flagged += t.clean_flagged;
        silent += t.silent;
        ambiguous += t.ambiguous;
        ambiguous_flagged += t.ambiguous_flagged;
    }
};

const char* kModes[] = {"no blank", "blank"};

std::vector<std::string> buckets(const synth::SheetPlan& p) {
    const double rot = std::abs(p.scan.rotation_deg);
    const double shift = std::max(std::abs(p.scan.shift_x), std::abs(p.scan.shift_y));
    const double grey = p.content.mark.ink;
    return {
        std::string("print ") + (p.print == synth::PrintStyle::Black ? "black" : "drop-out cyan"),
        std::string("encoding ") + synth::encoding_name(p.encoding),
        "dpi " + std::to_string(int(p.scan.dpi)),
        rot < 1 ? "rotation < 1°" : rot < 2 ? "rotation 1-2°" : "rotation 2-3°",
        shift <= 30 ? "shift <= 30 units" : "shift 30-150 units",
        "marks " + p.mark_name,
        grey < 40 ? "mark grey < 40" : grey < 80 ? "mark grey 40-80" : grey < 110 ? "mark grey 80-110" : "mark grey 110-125",
        p.content.erasures > 0 ? "partly erased marks" : "no erased marks",
        p.content.stray_marks > 0 ? "stray marks" : "no stray marks",
    };
}

struct SheetOutcome {
    synth::SheetPlan plan;
    Tally by_mode[2];
    std::vector<std::string> failures;
};

// One sheet: synthesized, wrapped in a PDF, extracted, aligned and read in both modes.
SheetOutcome read_sheet(const omr::Template& tmpl, const synth::SheetPlan& plan, const std::string& pdf,
                        const omr::BlankReference* blank) {
    SheetOutcome out;
    out.plan = plan;
    auto encoded = synth::synthesize_sheet(plan, tmpl);
    if (!encoded || !synth::write_image_pdf(pdf, {*encoded}, plan.scan.dpi)) {
        out.failures.push_back(plan.file + ": cannot write the sheet");
        return out;
    }
    auto page = omr::extract_page_image(pdf);
    if (!page) {
        out.failures.push_back(plan.file + ": " + page.error());
        return out;
    }
    omr::ScanSession session;
    if (page->channels == 1) {
        session.grey = std::move(page).value();
    } else {
        omr::convert_to_grey(*page, session.grey);
        session.colour = std::move(page).value();
    }
    auto aligned = omr::align_page(session.grey, tmpl);
    for (int mode = 0; mode < 2; ++mode) {
        Tally& t = out.by_mode[mode];
        t.sheets = 1;
        std::vector<omr::FieldReading> fields;
        if (aligned) {
            session.located_fiducials = aligned->fiducials;
            const omr::Alignment alignment{aligned->transform, aligned->confidence};
            fields = omr::decode_sheet(session, alignment, tmpl, mode ? blank : nullptr,
                                       mode ? omr::BlankStatus::Used : omr::BlankStatus::None)
                         .fields;
        }
        for (std::size_t k = 0; k < tmpl.fields.size(); ++k) {
            const std::string& id = tmpl.fields[k].id;
            const std::string& expected = plan.content.values.at(id);
            const std::size_t ambiguous = synth::ambiguous_columns(plan.content, id).size();
            // A sheet that does not align goes to a person: every field counts as flagged.
            const bool flagged = !aligned || fields[k].flagged;
            const std::string read = aligned ? fields[k].value : "";
            t.ambiguous += int(ambiguous);
            if (ambiguous > 0) {
                if (flagged) t.ambiguous_flagged += int(ambiguous);
                else {
                    ++t.silent;
                    out.failures.push_back(std::string(kModes[mode]) + ": ambiguous column not flagged in " + plan.file +
                                           " field " + id + " (" + fields[k].reader + "): read " + read + ", marked " +
                                           expected + ", conditions " + synth::conditions_json(plan).dump());
                }
                continue;
            }
            ++t.clean;
            if (flagged) ++t.clean_flagged;
            else if (read == expected) ++t.clean_read;
            else {
                ++t.silent;
                out.failures.push_back(std::string(kModes[mode]) + ": silent misread in " + plan.file + " field " + id +
                                       " (" + fields[k].reader + "): read " + read + ", marked " + expected +
                                       ", conditions " + synth::conditions_json(plan).dump());
            }
        }
    }
    return out;
}

std::shared_ptr<const omr::BlankReference> blank_for(const omr::Template& tmpl, synth::PrintStyle print) {
    omr::Image blank = synth::render_sheet(tmpl, nullptr, 1.0, print);
    if (blank.channels == 3) blank = omr::to_grey(blank);
    const auto aligned = omr::align_page(blank, tmpl);
    if (!aligned) return nullptr;
    auto prepared = omr::prepare_blank_reference(std::move(blank), aligned->transform, tmpl);
    if (!prepared) return nullptr;
    return std::make_shared<const omr::BlankReference>(std::move(prepared.value()));
}

std::string percent(int part, int whole) {
    if (whole == 0) return "–";
    std::ostringstream s;
    s.precision(1);
    s << std::fixed << 100.0 * part / whole << " %";
    return s.str();
}

TEST(MarkingAccuracy, CleanFieldsReadAndAmbiguousColumnsFlaggedInBothModes) {
    int sheets = kDefaultSheets;
    if (const char* n = std::getenv("LUMORA_MARKING_SHEETS")) sheets = std::max(1, std::atoi(n));
    const omr::Template tmpl = synth::sheet_template();
    const auto black_blank = blank_for(tmpl, synth::PrintStyle::Black);
    const auto drop_out_blank = blank_for(tmpl, synth::PrintStyle::DropOut);
    ASSERT_TRUE(black_blank && drop_out_blank);
    const auto folder = std::filesystem::temp_directory_path() / ("lumora-marking-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);

    // Sheets are independent: two workers share them (CI machines have two cores).
    std::vector<SheetOutcome> outcomes(static_cast<std::size_t>(sheets));
    const auto& encodings = synth::all_encodings();
    const auto work = [&](int worker, int workers) {
        const std::string pdf = (folder / ("sheet-" + std::to_string(worker) + ".pdf")).string();
        for (int i = worker; i < sheets; i += workers) {
            synth::CorpusOptions options;
            options.seed = 4242;
            options.vary = true;
            options.vary_marking = true;
            options.encoding = encodings[std::size_t(i) % encodings.size()];
            // Print style alternates in pairs, so that every encoding meets both.
            options.print = (i / 7) % 2 ? synth::PrintStyle::DropOut : synth::PrintStyle::Black;
            const synth::SheetPlan plan = synth::plan_sheet(options, tmpl, i);
            const auto* blank = plan.print == synth::PrintStyle::Black ? black_blank.get() : drop_out_blank.get();
            outcomes[std::size_t(i)] = read_sheet(tmpl, plan, pdf, blank);
        }
    };
    const int workers = std::max(1, std::min(2, int(std::thread::hardware_concurrency())));
    std::vector<std::thread> threads;
    for (int w = 1; w < workers; ++w) threads.emplace_back(work, w, workers);
    work(0, workers);
    for (auto& t : threads) t.join();
    std::filesystem::remove_all(folder);

    std::map<std::string, Tally> table[2];
    Tally total[2];
    for (const SheetOutcome& o : outcomes) {
        for (const std::string& f : o.failures) ADD_FAILURE() << f;
        for (int mode = 0; mode < 2; ++mode) {
            total[mode].add(o.by_mode[mode]);
            for (const auto& b : buckets(o.plan)) table[mode][b].add(o.by_mode[mode]);
        }
    }

    std::ostringstream out;
    out << "| condition | mode | sheets | clean fields | read, not flagged | flagged | silent misreads | "
           "ambiguous columns | flagged |\n|---|---|---:|---:|---:|---:|---:|---:|---:|\n";
    const auto row = [&](const std::string& name, int mode, const Tally& t) {
        out << "| " << name << " | " << kModes[mode] << " | " << t.sheets << " | " << t.clean << " | " << t.clean_read
            << " (" << percent(t.clean_read, t.clean) << ") | " << t.clean_flagged << " | " << t.silent << " | "
            << t.ambiguous << " | " << t.ambiguous_flagged << " (" << percent(t.ambiguous_flagged, t.ambiguous) << ") |\n";
    };
    for (const auto& [name, t] : table[0]) {
        row(name, 0, t);
        row(name, 1, table[1][name]);
    }
    row("**all sheets**", 0, total[0]);
    row("**all sheets**", 1, total[1]);
    std::cout << out.str();
    if (const char* build = std::getenv("LUMORA_BUILD_DIR")) {
        std::ofstream(std::string(build) + "/marking-accuracy.md") << out.str();
    }

    for (int mode = 0; mode < 2; ++mode) {
        SCOPED_TRACE(kModes[mode]);
        EXPECT_EQ(total[mode].silent, 0);
        EXPECT_EQ(total[mode].ambiguous_flagged, total[mode].ambiguous);
        EXPECT_GE(total[mode].clean_read, 0.99 * total[mode].clean) << "too many clean fields sent to review";
    }
}

}  // namespace
}  // namespace lumora
