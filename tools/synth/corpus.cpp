/*
 * Plans synthetic filled-in sheets, renders and scans them, and writes them as PDFs beside the
 * readings expected of them. For each index write_corpus has plan_sheet turn the options into a
 * SheetPlan, synthesize_sheet turn the plan into an encoded page, and conditions_json record how
 * it was made. The plan is the only link between these steps, so the expected values and the marks
 * on the page come from the same content. The order of draws in plan_sheet is part of the result:
 * a draw added before existing ones changes what the same seed gives after it.
 */
#include "corpus.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "omr/image/image_codec.hpp"
#include "omr/image/image_convert.hpp"
#include "rng.hpp"
#include "sheet_layout.hpp"

namespace lumora::synth {
namespace {

// Where lo equals hi the value is fixed and plan_sheet spends no draw on it.
struct MarkKind {
    const char* name;
    double ink_lo, ink_hi;    // grey of the mark, drawn in this range
    double size_lo, size_hi;  // radius as a share of the bubble's
    double neatness_cap;      // light marks are patchy
};
// The first three are the fixed kinds of --vary; the others are drawn by --vary-marking.
constexpr MarkKind kMarks[] = {{"heavy", 25, 25, 1.0, 1.0, 1},          {"normal", 60, 60, 0.92, 0.92, 1},
                               {"faint", 110, 110, 0.85, 0.85, 1},      {"pen", 15, 35, 0.88, 0.98, 1},
                               {"soft-pencil", 40, 80, 0.86, 0.98, 1},  {"hard-pencil", 80, 125, 0.84, 0.96, 1},
                               {"light", 105, 125, 0.7, 0.85, 0.7},     {"pale", 180, 216, 0.8, 0.95, 0.8}};
// Indexes into kMarks, both ends included: "pen" to "light". "pale" at index 7 lies outside and is
// reached only by name. Reordering the table changes what existing seeds draw.
constexpr int kDrawnMarksFrom = 3, kDrawnMarksTo = 6;

// An unknown name falls back to "normal" without an error; is_mark_name tells the two cases apart.
const MarkKind& mark_kind(const std::string& name) {
    for (const auto& m : kMarks) {
        if (name == m.name) return m;
    }
    return kMarks[1];
}

Status write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    // Closed before the test because buffered bytes may reach the disk only now, and a failure
    // then, such as a full disk, shows in the stream's state.
    out.close();
    if (!out) return fail("cannot write " + path);
    return ok_status();
}

}  // namespace

// Built on the first call and kept, so the returned reference stays valid. The names come in table
// order.
const std::vector<std::string>& mark_names() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const auto& m : kMarks) out.push_back(m.name);
        return out;
    }();
    return names;
}

// Columns with no single right answer, in ascending order: left empty ('_') or marked twice.
// Values "3_7" with a second mark in column 0 give 0 and 1. A field without values gives an empty
// list.
std::vector<std::uint32_t> ambiguous_columns(const SheetContent& content, const std::string& field_id) {
    std::vector<std::uint32_t> out;
    const auto values = content.values.find(field_id);
    if (values == content.values.end()) return out;
    const auto seconds = content.second_marks.find(field_id);
    for (std::uint32_t c = 0; c < values->second.size(); ++c) {
        const bool twice = seconds != content.second_marks.end() && seconds->second.count(c) > 0;
        if (values->second[c] == '_' || twice) out.push_back(c);
    }
    return out;
}

std::optional<MarkShape> parse_mark_shape(const std::string& name) {
    if (name == "disc") return MarkShape::Disc;
    if (name == "tick") return MarkShape::Tick;
    if (name == "cross") return MarkShape::Cross;
    return std::nullopt;
}

bool is_mark_name(const std::string& name) {
    for (const auto& m : kMarks) {
        if (name == m.name) return true;
    }
    return false;
}

// Settles everything about one sheet before any pixel is drawn. Values are first drawn or
// defaulted, then replaced by the options that are set, so fixing one scan condition leaves the
// other drawn ones as they were.
SheetPlan plan_sheet(const CorpusOptions& o, const omr::Template& tmpl, int index) {
    // Each sheet has its own stream made from seed and index, so it does not depend on the sheets
    // before it or on the count. Seed 1 starts index 0 at 1000004 and index 1 at 1007923.
    Rng rng(o.seed * 1000003ULL + std::uint64_t(index) * 7919ULL + 1);
    SheetPlan plan;
    char name[32];
    std::snprintf(name, sizeof name, "sheet-%04d.pdf", index + 1);
    plan.file = name;
    for (const auto& field : tmpl.fields) {
        std::string digits;
        // Drawn even for unmarked sheets, whose digits are then thrown away, so that the later
        // draws are the same with and without marks.
        for (std::uint32_t c = 0; c < field.columns; ++c) digits += char('0' + rng.integer(0, 9));
        if (!o.unmarked) plan.content.values[field.id] = digits;
    }
    // Passed on to the scan and the paper, and mixed into the seeds of the paper stream and of the
    // back side.
    plan.content.seed = rng.next();

    // Drawn conditions (used with `vary`), else a clean scan.
    ScanConditions s;
    std::string mark = "normal";
    double neatness = 0.9;
    int stray = 0, erasures = 0;
    s.blur = 0.5;
    s.noise = 2;
    if (o.vary) {
        static const double dpis[] = {150, 200, 250, 300};
        s.dpi = dpis[rng.integer(0, 3)];
        // A sheet fed far off its place lies flat against the guide: large offsets come with little skew.
        const bool far = rng.chance(0.3);
        s.rotation_deg = far ? rng.uniform(-1, 1) : rng.uniform(-3, 3);
        const double reach = far ? 150 : 25;
        s.shift_x = rng.uniform(-reach, reach);
        s.shift_y = rng.uniform(-reach, reach);
        // Blur scales with resolution, so that it covers the same share of the paper: at most 1.0
        // at 200 dpi and 1.5 at 300.
        s.blur = rng.uniform(0, 1.0) * s.dpi / 200;
        s.noise = rng.uniform(0, 6);
        s.lighting = rng.uniform(0, 0.25);
        s.jpeg_quality = rng.integer(60, 95);
        // Only the first three kinds of kMarks, the fixed ones.
        mark = kMarks[rng.integer(0, 2)].name;
        neatness = rng.uniform(0.4, 1.0);
        stray = rng.integer(0, 5);
        erasures = rng.integer(0, 2);
    }
    s.dpi = o.dpi.value_or(s.dpi);
    s.rotation_deg = o.rotation.value_or(s.rotation_deg);
    s.shift_x = o.shift_x.value_or(s.shift_x);
    s.shift_y = o.shift_y.value_or(s.shift_y);
    s.blur = o.blur.value_or(s.blur);
    s.noise = o.noise.value_or(s.noise);
    s.lighting = o.lighting.value_or(s.lighting);
    s.jpeg_quality = o.quality.value_or(s.jpeg_quality);
    plan.scan = s;
    plan.print = o.print;
    if (o.vary_marking) {
        // Drawn after everything --vary draws, so that its sheets stay as they were.
        mark = kMarks[rng.integer(kDrawnMarksFrom, kDrawnMarksTo)].name;
        neatness = rng.uniform(0.4, 1.0);
        stray = rng.integer(0, 4);
        erasures = rng.chance(0.4) ? rng.integer(1, 3) : 0;
        // About one column in 40 left empty and one in 40 marked twice.
        for (const auto& field : tmpl.fields) {
            // On an unmarked sheet this adds an empty string for the field, and the loop below
            // makes no draws.
            std::string& digits = plan.content.values[field.id];
            for (std::uint32_t c = 0; c < digits.size(); ++c) {
                // One draw decides between empty, marked twice and untouched, so the two faults
                // never meet in one column.
                const double draw = rng.unit();
                if (draw < 0.025) {
                    digits[c] = '_';
                } else if (draw < 0.05) {
                    std::uint32_t other = std::uint32_t(rng.integer(0, int(field.rows) - 2));
                    // Steps over the row already marked, so that the second mark differs from it
                    // and the other rows stay equally likely. With 10 rows the draw is 0 to 8; for
                    // digit 4, a 3 stays 3, a 4 becomes 5 and an 8 becomes 9.
                    if (other >= std::uint32_t(digits[c] - '0')) ++other;
                    plan.content.second_marks[field.id][c] = other;
                }
            }
        }
    }
    // The plan keeps the name as asked for, even when mark_kind does not know it and supplies the
    // values of "normal".
    plan.mark_name = o.mark.value_or(mark);
    const MarkKind& kind = mark_kind(plan.mark_name);
    const double ink = kind.ink_lo == kind.ink_hi ? kind.ink_lo : rng.uniform(kind.ink_lo, kind.ink_hi);
    const double size = kind.size_lo == kind.size_hi ? kind.size_lo : rng.uniform(kind.size_lo, kind.size_hi);
    // The cap holds against an asked-for neatness too: "light" with 0.9 comes out at 0.7.
    plan.content.mark = {ink, size, std::min(o.neatness.value_or(neatness), kind.neatness_cap)};
    plan.content.stray_marks = o.stray.value_or(stray);
    plan.content.erasures = o.erasures.value_or(erasures);
    plan.encoding = o.encoding.value_or(Encoding::JpegGrey);
    // Geometry, drawn last so that the sheets of corpora without it stay as they were.
    if (o.skew) plan.scan.rotation_deg = rng.uniform(-*o.skew, *o.skew);
    // Held rather than drawn again, so that the random streams of every other sheet stay as they were.
    if (o.max_shift) {
        // A shift of 150 under a limit of 25 becomes 25. The limit must not be negative, since
        // std::clamp needs its low bound at or below its high one.
        plan.scan.shift_x = std::clamp(plan.scan.shift_x, -*o.max_shift, *o.max_shift);
        plan.scan.shift_y = std::clamp(plan.scan.shift_y, -*o.max_shift, *o.max_shift);
    }
    if (o.quarter_turns) plan.scan.quarter_turns = *o.quarter_turns;
    if (o.print_scale) plan.scan.print_scale = *o.print_scale;
    if (o.stretch) plan.scan.stretch = *o.stretch;
    if (o.black_backing) {
        plan.scan.backing_margin = 0.25;
        plan.scan.backing_grey = 15;
    }
    plan.missing_mark = o.missing_mark.value_or("");
    plan.covered_mark = o.covered_mark.value_or("");
    // The paper and the other asked-for conditions, drawn from a stream of their own.
    if (o.mark_shape) plan.content.mark.shape = parse_mark_shape(*o.mark_shape).value_or(MarkShape::Disc);
    plan.content.scribbles = o.scribbles.value_or(0);
    Rng paper_rng(plan.content.seed ^ 0x9A9E6ULL);
    if (o.paper) {
        const auto& tints = paper_tints();
        // Only "tinted" picks a tint at random; any other text is taken as the tint itself.
        plan.paper.tint = *o.paper == "tinted" ? tints[std::size_t(paper_rng.integer(0, int(tints.size()) - 1))] : *o.paper;
    }
    plan.paper.show_through = o.show_through.value_or(0);
    plan.paper.holes = o.holes.value_or(0);
    plan.paper.fold = o.fold;
    return plan;
}

// The ordered JSON type keeps the keys in the order they are added, so moving a line here changes
// the written file.
nlohmann::ordered_json conditions_json(const SheetPlan& p) {
    nlohmann::ordered_json j = {{"encoding", encoding_name(p.encoding)}, {"dpi", p.scan.dpi},
            {"rotation_deg", p.scan.rotation_deg},    {"shift_x", p.scan.shift_x},
            {"shift_y", p.scan.shift_y},              {"blur", p.scan.blur},
            {"noise", p.scan.noise},                  {"lighting", p.scan.lighting},
            {"jpeg_quality", p.scan.jpeg_quality},    {"mark", p.mark_name},
            {"mark_grey", p.content.mark.ink},        {"print", p.print == PrintStyle::Black ? "black" : "drop-out"},
            {"neatness", p.content.mark.neatness},    {"stray_marks", p.content.stray_marks},
            {"erasures", p.content.erasures}};
    // Geometry keys only when set, so that the records of other corpora stay as they were.
    if (p.scan.quarter_turns != 0) j["quarter_turns"] = p.scan.quarter_turns;
    // Compared with the exact neutral value: a scale of 1 leaves no key, whether it was asked for
    // or not.
    if (p.scan.print_scale != 1) j["print_scale"] = p.scan.print_scale;
    if (p.scan.stretch != 1) j["stretch"] = p.scan.stretch;
    if (p.scan.backing_margin > 0) j["backing"] = "black";
    if (!p.missing_mark.empty()) j["missing_mark"] = p.missing_mark;
    if (!p.covered_mark.empty()) j["covered_mark"] = p.covered_mark;
    // Conditions only asked for are named only when present, so that older corpora read the same.
    if (p.content.mark.shape != MarkShape::Disc) j["mark_shape"] = p.content.mark.shape == MarkShape::Tick ? "tick" : "cross";
    if (p.content.scribbles > 0) j["scribbles"] = p.content.scribbles;
    if (!p.paper.tint.empty()) j["paper"] = p.paper.tint;
    if (p.paper.show_through > 0) j["show_through"] = p.paper.show_through;
    if (p.paper.holes > 0) j["holes"] = p.paper.holes;
    if (p.paper.fold) j["fold"] = true;
    return j;
}

namespace {

// Paints over one fiducial of the master: cut off (paper white, the corner gone) or half under a
// thumb (a large grey blot over one side of it).
void spoil_mark(omr::Image& master, const omr::Template& tmpl, const std::string& id, bool covered) {
    // An id that matches no fiducial leaves the master unchanged.
    for (const auto& f : tmpl.fiducials) {
        if (f.id != id) continue;
        const double k = kMasterScale;
        // Half the side of the white square, or the radius of the grey blot, in master pixels. The
        // square is 1.8 fiducial sides wide around the mark's position; the blot has a radius of
        // 1.6 sides and its centre 0.6 of a side to the right.
        const double half = (covered ? 1.6 : 0.9) * kFiducialSide * k;
        const double cx = (covered ? f.x + 0.6 * kFiducialSide : f.x) * k, cy = f.y * k;
        // Held at 0 before the cast, since converting a negative double to an unsigned type is
        // undefined. The upper bounds stop at the image size and are exclusive, so the loops stay
        // inside the master.
        const auto x0 = std::uint32_t(std::max(0.0, cx - half)), y0 = std::uint32_t(std::max(0.0, cy - half));
        const auto x1 = std::uint32_t(std::min(double(master.width), cx + half));
        const auto y1 = std::uint32_t(std::min(double(master.height), cy + half));
        for (std::uint32_t y = y0; y < y1; ++y) {
            for (std::uint32_t x = x0; x < x1; ++x) {
                if (covered && std::hypot(double(x) - cx, double(y) - cy) > half) continue;
                for (std::uint32_t c = 0; c < master.channels; ++c) master.at(x, y, c) = covered ? 120 : 255;
            }
        }
    }
}

}  // namespace

// The order follows the paper's life: print and marks, spoiled fiducials, paper effects, then the
// scan, so that the scan's conditions act on all of these. The tint comes last, on the scanned
// image.
Result<EncodedImage> synthesize_sheet(const SheetPlan& plan, const omr::Template& tmpl) {
    omr::Image master = render_sheet(tmpl, &plan.content, kMasterScale, plan.print);
    // A grey page needs only the grey of a colour master: one channel to scan instead of three.
    if (master.channels == 3 && !is_colour(plan.encoding)) master = omr::to_grey(master);
    if (!plan.missing_mark.empty()) spoil_mark(master, tmpl, plan.missing_mark, false);
    if (!plan.covered_mark.empty()) spoil_mark(master, tmpl, plan.covered_mark, true);
    if (plan.paper.any()) {
        omr::Image back;
        if (plan.paper.show_through > 0) {
            // The back: the same form marked by someone else.
            SheetContent other = plan.content;
            other.seed = plan.content.seed ^ 0xBAC4ULL;
            Rng rng(other.seed);
            // New digits replace every character, the '_' of empty columns included, so the back
            // has a digit in each column. The front's second marks are cleared because they belong
            // to the old digits.
            for (auto& [id, digits] : other.values) {
                for (char& d : digits) d = char('0' + rng.integer(0, 9));
            }
            other.second_marks.clear();
            back = render_sheet(tmpl, &other, kMasterScale, plan.print);
            // The master may have been reduced to grey above while the back is freshly rendered in
            // colour; this brings both to one channel.
            if (back.channels != master.channels) back = omr::to_grey(back);
        }
        mark_paper(master, kMasterScale, tmpl, plan.paper, back.pixels.empty() ? nullptr : &back, plan.content.seed);
    }
    omr::Image scan = scan_sheet(master, kMasterScale, tmpl, plan.scan, plan.content.seed);
    // A one-channel scan has to become RGB before the tint and the colour encoding.
    if (is_colour(plan.encoding) && scan.channels == 1) scan = tint_to_rgb(scan);
    if (!plan.paper.tint.empty()) tint_paper(scan, plan.paper.tint);
    return encode_page(scan, plan.encoding, plan.scan.jpeg_quality);
}

// Stops at the first error and leaves the files written so far. expected.json is written last, so
// a failed run does not produce a new one.
Status write_corpus(const std::string& folder, const CorpusOptions& options) {
    // With an error code the call reports failure through ec and does not throw.
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return fail("cannot create " + folder + ": " + ec.message());
    const omr::Template tmpl = sheet_template();
    if (auto s = write_bytes(folder + "/template.json", template_json(tmpl).dump(2) + "\n"); !s) return s;
    auto blank = omr::encode_png(render_sheet(tmpl, nullptr, 1.0, options.print));
    if (!blank) return fail("cannot encode blank.png: " + blank.error());
    if (auto s = write_bytes(folder + "/blank.png", *blank); !s) return s;
    nlohmann::ordered_json expected = nlohmann::ordered_json::array();
    for (int i = 0; i < options.count; ++i) {
        const SheetPlan plan = plan_sheet(options, tmpl, i);
        auto page = synthesize_sheet(plan, tmpl);
        if (!page) return fail(plan.file + ": " + page.error());
        if (auto s = write_image_pdf(folder + "/" + plan.file, {*page}, plan.scan.dpi); !s) return fail(plan.file + ": " + s.error());
        nlohmann::ordered_json values;
        nlohmann::ordered_json ambiguous;
        for (const auto& [id, digits] : plan.content.values) {
            values[id] = digits;
            // A column marked twice keeps its first digit in values, so a reader of the file needs
            // this list to know that the digit is not certain.
            if (auto columns = ambiguous_columns(plan.content, id); !columns.empty()) ambiguous[id] = columns;
        }
        nlohmann::ordered_json entry = {{"file", plan.file}, {"values", values}, {"conditions", conditions_json(plan)}};
        // A value never assigned to is null, which counts as empty, so sheets without such columns
        // get no key.
        if (!ambiguous.empty()) entry["ambiguous_columns"] = ambiguous;
        expected.push_back(entry);
    }
    return write_bytes(folder + "/expected.json", expected.dump(2) + "\n");
}

}  // namespace lumora::synth
