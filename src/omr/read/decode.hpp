// Reading every digit-grid field of an aligned sheet: which reader reads each field, and the
// DecodeResult that comes back.
#pragma once

#include "omr/blank/page_work.hpp"
#include "omr/records.hpp"
#include "omr/scan_session.hpp"
#include "omr/read/read.hpp"
#include "omr/template.hpp"

namespace lumora::omr {

// Reads the fields of `session` (which must be aligned) in template order; fields whose type is not
// "digit_grid" are skipped. `blank` is the prepared blank page of the sheet format, or null.
// `blank_status` says what became of the blank page the caller was asked to use.
DecodeResult decode_sheet(const ScanSession& session, const Alignment& alignment, const Template& tmpl,
                          const BlankReference* blank, BlankStatus blank_status);

// The readers tried for one field, in order, until one gives a reading: with a blank reference the
// blank-difference reader; then, for a field with bubbles of at least 4 pixels, the
// self-registration reader; last the template reader, which always reads. `work` holds what the
// readers compute once per page.
//
// When that reading is flagged and the alignment trusted, the remaining readers are asked too: see
// merge_readings (which settles only a field flagged for columns that looked empty) and
// settle_with_light_marks. Last, a reading that is not flagged but selected a bubble filled less than
// a mark fills (below 0.6) is flagged when a line passes through that bubble (line_through_bubble in
// light_marks.hpp): a scribble through an empty column is not a mark.
FieldReading read_field(const FieldContext& context, PageWork& work);

// The first reader's reading settled by the others, in order: a column the first saw empty takes
// the reading of the first other reader that reads it with a clear lead, provided that no reader
// finds a doubtful column (two marks, or no clear lead) and none selects a different row in a
// column the first reader read. When every column is settled so, the field is not flagged; its
// value is put together column by column, its confidence is the weakest column's and its `reader`
// names the readers that decided, joined by "+" (for example "blankdiff+selfreg"). Otherwise the
// first reading comes back unchanged, flagged.
FieldReading merge_readings(const ReaderOutcome& first, const std::vector<const ReaderOutcome*>& others);

// A field still flagged after that (alignment trusted, bubbles of at least 4 pixels) gets a last look
// by the light-mark reader (light_marks.hpp), which compares each bubble with the same row's empty
// bubbles: marks too light or too thin (ticks, crosses) for a fill ratio. Its reading settles the
// field when every column has a winner that is either clear to it or confirmed, and every reader
// that selected a row in a column selected the same one. Confirmed: the light-mark reader leads
// 1.5 to 1 but its winner is too light to rule out an erasure, and a dark-level reader (one that
// counts only ink at least 75 grey levels below the paper, which leaves out most erased pencil:
// `ReaderOutcome::dark_level`) reads the whole field without a flag, that column on the same row.
// A reader's doubtful row keeps the flag when it was a collapse onto one mark or a row without a
// name (a marked row at confidence 0), unless the light-mark reader sees the mark darker than any
// erasure and every other bubble of the column empty where the template puts them (one sloppy mark
// whose ink ran towards the next row); or when it lies beside a second bubble past the mark
// threshold filled two thirds as much (two marks), unless the light-mark reader sees its winner
// darker than any erasure and twice as dark as the next (a mark beside a partly erased one) or,
// for a reader that counts faint grey too (the blank difference), the column is confirmed so.
// `readers` are the first reader's outcome and the others', in order; the settled reading names
// the first reader and "light" ("read+light").
std::optional<FieldReading> settle_with_light_marks(const std::vector<const ReaderOutcome*>& readers,
                                                   const ReaderOutcome& light);

// The same for a field read on its own, with the page work done just for it.
FieldReading read_field(const FieldContext& context);

}  // namespace lumora::omr
