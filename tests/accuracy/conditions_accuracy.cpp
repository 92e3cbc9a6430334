// Accuracy per condition (conditions.cpp): the sheets of every condition are synthesized, wrapped in a
// PDF and read through the station's three reading commands (scan_extract, scan_align, scan_decode),
// once with the blank page of the sheet's print and once without.
//
// Counted per field: a clean field (every column marked once) is read correctly and not flagged,
// flagged, or misread silently; a field with an ambiguous column (empty or marked twice) must be
// flagged, else it is a silent misread too. A sheet that does not align goes to a person: its fields
// count as flagged. Any silent misread fails the suite. The share of clean fields read and not
// flagged is held to each condition's goal in long runs only (a few sheets say little about it).
//
// LUMORA_CONDITION_SHEETS=N reads N sheets per condition instead of 8 (25 gives the long run). The
// table is printed and written to conditions.md in LUMORA_BUILD_DIR when that is set.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include <unistd.h>

#include "conditions.hpp"
#include "corpus.hpp"
#include "host/dispatcher.hpp"
#include "omr/image/image_codec.hpp"
#include "sheet_layout.hpp"

namespace lumora {
namespace {

constexpr int kShortRunSheets = 8;
constexpr int kLongRunSheets = 20;  // from here on, goals are held too
const char* kModes[] = {"no blank", "blank"};

struct Tally {
    int sheets = 0, unaligned = 0, fields = 0, clean = 0, clean_read = 0, ambiguous = 0, flagged = 0, silent = 0;
    void add(const Tally& t) {
        sheets += t.sheets;
        unaligned += t.unaligned;
        fields += t.fields;
        clean += t.clean;
        clean_read += t.clean_read;
        ambiguous += t.ambiguous;
        flagged += t.flagged;
        silent += t.silent;
    }
};

struct SheetOutcome {
    Tally by_mode[2];
    std::vector<std::string> failures;
};

std::string write_bytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
}

// One worker: its own station (dispatcher) and its own sheet file.
class Reader {
public:
    Reader(const std::filesystem::path& folder, int worker, const nlohmann::json& tmpl, const std::string* blanks)
        : pdf_((folder / ("sheet-" + std::to_string(worker) + ".pdf")).string()), tmpl_(tmpl), blanks_(blanks) {}

    SheetOutcome read(const omr::Template& tmpl, const synth::SheetPlan& plan, const std::string& condition) {
        SheetOutcome out;
        const auto fail = [&](const std::string& what) {
            out.failures.push_back(condition + ", " + plan.file + ": " + what + ", conditions " +
                                   synth::conditions_json(plan).dump());
        };
        auto encoded = synth::synthesize_sheet(plan, tmpl);
        if (!encoded || !synth::write_image_pdf(pdf_, {*encoded}, plan.scan.dpi)) {
            fail("cannot write the sheet");
            return out;
        }
        const std::string& blank = blanks_[plan.print == synth::PrintStyle::Black ? 0 : 1];
        for (int mode = 0; mode < 2; ++mode) {
            Tally& t = out.by_mode[mode];
            t.sheets = 1;
            const auto decoded = decode(mode ? nlohmann::json(blank) : nlohmann::json());
            if (!decoded.ok()) t.unaligned = 1;
            for (const auto& field : tmpl.fields) {
                const std::string& expected = plan.content.values.at(field.id);
                nlohmann::ordered_json reading = nlohmann::ordered_json::object();
                if (decoded.ok()) {
                    for (const auto& f : (*decoded)["fields"]) {
                        if (f["field_id"] == field.id) reading = f;
                    }
                }
                const bool flagged = reading.value("flagged", true);
                const std::string read = reading.value("value", "");
                const std::string said = std::string(kModes[mode]) + ": field " + field.id + " (" +
                                         reading.value("reader", "") + ") read " + read + ", marked " + expected;
                ++t.fields;
                if (flagged) ++t.flagged;
                if (!synth::ambiguous_columns(plan.content, field.id).empty()) {
                    ++t.ambiguous;
                    if (!flagged) {
                        ++t.silent;
                        fail("ambiguous column not flagged, " + said);
                    }
                    continue;
                }
                ++t.clean;
                if (flagged) continue;
                if (read == expected) {
                    ++t.clean_read;
                } else {
                    ++t.silent;
                    fail("silent misread, " + said);
                }
            }
        }
        return out;
    }

private:
    // The reading commands as the station calls them; an error (for one, a sheet that does not
    // align) comes back as such.
    host::Answer decode(const nlohmann::json& blank_path) {
        const nlohmann::json pdf = {{"pdfPath", pdf_}};
        if (auto a = dispatcher_.call_and_wait("scan_extract", pdf); !a) return a;
        if (auto a = dispatcher_.call_and_wait("scan_align", {{"pdfPath", pdf_}, {"template", tmpl_}}); !a) return a;
        return dispatcher_.call_and_wait("scan_decode", {{"pdfPath", pdf_}, {"template", tmpl_}, {"blankPath", blank_path}});
    }

    std::string pdf_;
    const nlohmann::json& tmpl_;
    const std::string* blanks_;
    host::ManagedState state_;
    host::NullEventSink events_;
    host::Dispatcher dispatcher_{state_, events_};
};

std::string percent(int part, int whole) {
    if (whole == 0) return "–";
    std::ostringstream s;
    s.precision(1);
    s << std::fixed << 100.0 * part / whole << " %";
    return s.str();
}

TEST(ConditionsAccuracy, NoSilentMisreadOnAnyConditionInEitherMode) {
    int per_condition = kShortRunSheets;
    if (const char* n = std::getenv("LUMORA_CONDITION_SHEETS")) per_condition = std::max(1, std::atoi(n));
    const auto& table = accuracy::conditions();
    const omr::Template tmpl = synth::sheet_template();
    const nlohmann::json tmpl_json = synth::template_json(tmpl);
    const auto folder = std::filesystem::temp_directory_path() / ("lumora-conditions-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::string blanks[2];
    for (int p = 0; p < 2; ++p) {
        auto png = omr::encode_png(
            synth::render_sheet(tmpl, nullptr, 1.0, p ? synth::PrintStyle::DropOut : synth::PrintStyle::Black));
        ASSERT_TRUE(png.ok()) << png.error();
        blanks[p] = write_bytes(folder / (p ? "blank-drop-out.png" : "blank.png"), *png);
    }

    const int sheets = int(table.size()) * per_condition;
    std::vector<SheetOutcome> outcomes(static_cast<std::size_t>(sheets));
    const auto& encodings = synth::all_encodings();
    // Sheets are independent: two workers share them (CI machines have two cores).
    const auto work = [&](int worker, int workers) {
        Reader reader(folder, worker, tmpl_json, blanks);
        for (int i = worker; i < sheets; i += workers) {
            const std::size_t c = std::size_t(i / per_condition);
            synth::CorpusOptions options;
            options.seed = 2800 + c;
            options.vary = true;
            options.vary_marking = true;
            options.encoding = encodings[std::size_t(i) % encodings.size()];
            table[c].apply(options);
            const synth::SheetPlan plan = synth::plan_sheet(options, tmpl, i % per_condition);
            outcomes[std::size_t(i)] = reader.read(tmpl, plan, table[c].name);
        }
    };
    const int workers = std::max(1, std::min(2, int(std::thread::hardware_concurrency())));
    std::vector<std::thread> threads;
    for (int w = 1; w < workers; ++w) threads.emplace_back(work, w, workers);
    work(0, workers);
    for (auto& t : threads) t.join();
    std::filesystem::remove_all(folder);

    std::vector<Tally> rows[2];
    Tally total[2];
    for (int mode = 0; mode < 2; ++mode) rows[mode].resize(table.size());
    for (int i = 0; i < sheets; ++i) {
        const SheetOutcome& o = outcomes[std::size_t(i)];
        for (const std::string& f : o.failures) ADD_FAILURE() << f;
        for (int mode = 0; mode < 2; ++mode) {
            rows[mode][std::size_t(i / per_condition)].add(o.by_mode[mode]);
            total[mode].add(o.by_mode[mode]);
        }
    }

    const bool hold_goals = per_condition >= kLongRunSheets;
    std::ostringstream out;
    out << "| condition | mode | sheets | not aligned | fields | clean fields | read, not flagged | ambiguous fields | "
           "flagged | silent misreads | goal |\n|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---|\n";
    const auto row = [&](const std::string& name, int mode, const Tally& t, double goal) {
        out << "| " << name << " | " << kModes[mode] << " | " << t.sheets << " | " << t.unaligned << " | " << t.fields
            << " | " << t.clean << " | " << t.clean_read << " (" << percent(t.clean_read, t.clean) << ") | " << t.ambiguous
            << " | " << t.flagged
            << " | " << t.silent << " | ";
        if (goal > 0) out << (t.clean_read >= goal * t.clean ? "met" : "**missed**") << " (" << int(goal * 100) << " %)";
        out << " |\n";
    };
    for (std::size_t c = 0; c < table.size(); ++c) {
        for (int mode = 0; mode < 2; ++mode) row(table[c].name, mode, rows[mode][c], table[c].goal);
    }
    for (int mode = 0; mode < 2; ++mode) row("**all conditions**", mode, total[mode], 0);
    std::cout << out.str();
    if (const char* build = std::getenv("LUMORA_BUILD_DIR")) std::ofstream(std::string(build) + "/conditions.md") << out.str();

    for (int mode = 0; mode < 2; ++mode) {
        SCOPED_TRACE(kModes[mode]);
        EXPECT_EQ(total[mode].silent, 0);
        for (std::size_t c = 0; c < table.size() && hold_goals; ++c) {
            const Tally& t = rows[mode][c];
            EXPECT_GE(t.clean_read, table[c].goal * t.clean) << table[c].name << ": too many clean fields sent to review";
        }
    }
}

}  // namespace
}  // namespace lumora
