// Planning and writing a corpus of synthesized answer sheets: the values each sheet carries, the
// marking and scanning conditions (fixed, or drawn per sheet from the seed), and the folder the
// `lumora-synth` program writes: template.json, blank.png, sheet-NNNN.pdf and expected.json.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "omr/template.hpp"
#include "paper.hpp"
#include "pdf_writer.hpp"
#include "render.hpp"
#include "scanner.hpp"

namespace lumora::synth {

// Pixels per template unit of the master rendering that scans are resampled from (300 dpi).
inline constexpr double kMasterScale = 1.5;

struct CorpusOptions {
    std::uint64_t seed = 1;
    int count = 1;
    bool vary = false;  // draw the conditions of every sheet from the seed
    bool unmarked = false;  // leave every bubble empty (a clean sheet of the batch, e.g. a blank page)
    // Draw how candidates mark as well: pen, soft and hard pencil (grey 40 to 125), light marks,
    // partly erased marks, stray marks, and now and then a column left empty or marked twice.
    bool vary_marking = false;
    PrintStyle print = PrintStyle::Black;  // one style per corpus: blank.png shows it
    // Fixed conditions; each overrides the drawn one.
    std::optional<Encoding> encoding;
    std::optional<double> dpi, rotation, shift_x, shift_y, blur, noise, lighting, neatness;
    std::optional<int> quality, stray, erasures;
    std::optional<std::string> mark;  // a mark kind: see is_mark_name
    // Geometry of the feed and the print; every one is off unless set.
    std::optional<int> quarter_turns;          // 1, 2, 3: fed turned 90°, 180°, 270° clockwise
    std::optional<double> skew;                // rotation drawn per sheet within ±skew degrees
    std::optional<double> max_shift;           // drawn feed offsets held within ±max_shift units
    std::optional<double> print_scale;         // form printed at this share of its size (0.9 – 1)
    std::optional<double> stretch;             // feed stretch along the height (1 – 1.03)
    bool black_backing = false;                // black scanner backing around the sheet
    std::optional<std::string> missing_mark;   // a fiducial id: that corner mark cut off (white)
    std::optional<std::string> covered_mark;   // a fiducial id: that mark half under a thumb
    // Off unless set, and drawn from streams of their own: sheets without them stay as they were.
    std::optional<std::string> mark_shape;  // "disc", "tick" or "cross"
    std::optional<int> scribbles;           // pen zigzags through the grids per sheet
    std::optional<std::string> paper;       // a paper tint (paper_tints()), or "tinted" for one drawn per sheet
    std::optional<double> show_through;     // share of the back's darkness seen on the front
    std::optional<int> holes;               // punched holes in the left margin
    bool fold = false;                      // a fold's shadow across the page
};

struct SheetPlan {
    std::string file;  // sheet-0001.pdf …
    SheetContent content;
    ScanConditions scan;
    Encoding encoding = Encoding::JpegGrey;
    std::string mark_name;
    PrintStyle print = PrintStyle::Black;
    std::string missing_mark, covered_mark;  // fiducial ids, empty when none
    PaperConditions paper;
};

// Mark kinds: "heavy", "normal", "faint" (fixed greys 25, 60, 110), and the drawn ones "pen"
// (15–35), "soft-pencil" (40–80), "hard-pencil" (80–125) and "light" (105–125, small and patchy);
// "pale" (180–216, a pencil barely pressed) only when asked for.
bool is_mark_name(const std::string& name);
std::optional<MarkShape> parse_mark_shape(const std::string& name);
const std::vector<std::string>& mark_names();

// The value a sheet's field is expected to read as: its digits, '_' for a column left empty.
// Ambiguous columns (empty or marked twice) must come back flagged.
std::vector<std::uint32_t> ambiguous_columns(const SheetContent& content, const std::string& field_id);

// The plan of sheet `index` (from 0), deterministic from the options' seed.
SheetPlan plan_sheet(const CorpusOptions& options, const omr::Template& tmpl, int index);
nlohmann::ordered_json conditions_json(const SheetPlan& plan);

// Renders, scans and encodes one planned sheet.
Result<EncodedImage> synthesize_sheet(const SheetPlan& plan, const omr::Template& tmpl);

// Writes the whole corpus into `folder` (created when missing).
Status write_corpus(const std::string& folder, const CorpusOptions& options);

}  // namespace lumora::synth
