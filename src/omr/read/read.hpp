// Reading bubble grids: the disc fill ratio of one bubble, the column decision that turns a
// column's fill ratios into a selected row, the field assembly shared by every reader, and the
// template reader, which places bubbles by the template geometry and the alignment transform and
// snaps each one to the nearest dark blob.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "omr/image/image.hpp"
#include "omr/records.hpp"
#include "omr/scan_session.hpp"
#include "omr/template.hpp"

namespace lumora::omr {

inline constexpr std::uint8_t kDarkBelow = 140;       // a pixel darker than this is ink
inline constexpr double kMarkThreshold = 0.35;        // fill ratio of a marked bubble
inline constexpr double kClearMargin = 0.15;          // lead of the best bubble over the next
inline constexpr double kEmptyFill = 0.05;            // below this a bubble holds nothing
inline constexpr double kTrustedAlignment = 0.75;
inline constexpr const char* kPlaceholder = "_";

// Share of the disc of diameter `diameter` around (cx, cy) whose grey values are below 140, or
// below `level`.
double disc_fill_ratio(const ImageView& grey, double cx, double cy, double diameter);
double disc_fill_ratio(const ImageView& grey, double cx, double cy, double diameter, std::uint8_t level);

// Everything a reader needs to read one field.
struct FieldContext {
    const ImageView grey;
    const ScanSession& page;  // grey and colour images of the sheet
    Affine transform;
    double alignment_confidence = 0;
    const DigitGridField& field;
    const BlankReference* blank = nullptr;  // only for the blank-difference reader
};

// Pixel geometry of a field under the transform.
struct FieldGeometry {
    double scale = 0;          // x-axis scale of the transform
    double bubble_px = 0;      // D: bubble diameter in pixels
    double bubble_area = 0;    // A = π (D/2)²
    double pitch_col_px = 0;   // Pc
    double pitch_row_px = 0;   // Pr
    double snap_radius = 0;    // R
};
FieldGeometry field_geometry(const DigitGridField& field, const Affine& transform);

// A bubble as measured: fill ratio, measured centre, row index.
using BubbleMeasure = BubbleReading;

struct ColumnDecision {
    ColumnReading reading;
    bool flagged = false;
    double confidence = 0;
};

// Whether a selected row's label names a value: a row without a label (the field's list is shorter
// than its rows, or empty) or with an empty one gives a value nobody can tell, never a clean read.
inline bool is_nameless(const std::optional<std::string>& label) { return !label || label->empty(); }

// Chooses the marked row of one column from its measurements (any order), given the pixel row
// pitch and the field whose labels name the rows. The column is flagged when the lead is short,
// two bubbles snapped onto one mark, a second bubble is marked too (past the mark threshold and
// filled two thirds as much as the first), or the selected row has no label.
ColumnDecision decide_column(std::uint32_t column, std::vector<BubbleMeasure> bubbles, double row_pitch_px,
                             const DigitGridField& field);

// How a reader decided one column, for the reading chain that asks a second reader about columns
// the first saw empty: read with a clear lead, blank (no bubble reached the mark level), or
// doubtful (a mark without a clear lead, or two bubbles on one mark).
enum class ColumnCall { Clean, Blank, Doubtful };
struct ColumnOutcome {
    ColumnCall call = ColumnCall::Blank;
    double confidence = 0;
    std::string text;  // what the column adds to the field's value
};
// A reader's FieldReading with the call behind each of its columns (column order).
struct ReaderOutcome {
    FieldReading reading;
    std::vector<ColumnOutcome> columns;
    // Whether the reader counts as ink only pixels past a mark level measured on the page (at least
    // 75 grey levels below the paper, mark_level.hpp), which leaves out the faint grey of most erased
    // pencil. The blank-difference reader counts any grey the blank page lacks, an erasure included.
    bool dark_level = false;
};
ColumnOutcome column_outcome(const ColumnDecision& decision);

// Builds the FieldReading: value from the columns' labels ("_" for none), confidence as the weakest
// column (lowered to an untrusted alignment confidence), flagged when any column is or the
// alignment is not trusted.
FieldReading assemble_field(const std::string& field_id, const std::vector<ColumnDecision>& columns,
                            const std::string& reader, double alignment_confidence);

// Snaps p to the nearest dark blob of the window (hx, hy) around it whose area is at most 1.6 × the
// expected bubble area, else to the nearest of all blobs; nothing when there are none.
std::optional<Point> snap_to_blob(const ImageView& grey, Point p, double hx, double hy, double bubble_area);

// The template reader: always produces a reading (reader "read"). A pixel is ink below the field's
// mark level (mark_level.hpp, never below 140 on white paper), measured around the field's bubbles.
FieldReading read_with_template(const FieldContext& context);
ReaderOutcome template_outcome(const FieldContext& context);

// The template reader's mark level for `field`: measured on the box of its bubbles, one bubble wide
// around them.
std::uint8_t template_mark_level(const ImageView& grey, const DigitGridField& field, const Affine& transform);

}  // namespace lumora::omr
