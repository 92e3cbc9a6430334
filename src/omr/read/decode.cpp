#include <utility>
#include "omr/read/decode.hpp"

#include <algorithm>
#include <functional>

#include "omr/blank/blankdiff.hpp"
#include "omr/read/light_marks.hpp"
#include "omr/image/quarter_turn.hpp"
#include "omr/read/read.hpp"
#include "omr/read/selfreg.hpp"

namespace lumora::omr {
namespace {

// The readers of a field in the order they are asked; each gives an outcome or none (the template
// reader always gives one).
std::vector<std::function<std::optional<ReaderOutcome>()>> reader_chain(const FieldContext& context, PageWork& work) {
    std::vector<std::function<std::optional<ReaderOutcome>()>> chain;
    const DigitGridField& field = context.field;
    if (context.blank) {
        chain.emplace_back([&context, &work]() {
            return blankdiff_outcome(work.blankdiff(), context.transform, *context.blank, context.field);
        });
    }
    const double bubble_px = field_geometry(field, context.transform).bubble_px;
    if (field.columns > 0 && field.rows > 0 && bubble_px >= 4) {
        chain.emplace_back([&context, &work]() {
            auto outcome = selfreg_outcome(work.channels(), context.transform, context.alignment_confidence, context.field);
            if (outcome) outcome->dark_level = true;
            return outcome;
        });
    }
    chain.emplace_back([&context]() {
        ReaderOutcome outcome = template_outcome(context);
        outcome.dark_level = true;
        return std::optional<ReaderOutcome>(std::move(outcome));
    });
    return chain;
}

bool any_call(const ReaderOutcome& outcome, ColumnCall call) {
    for (const auto& c : outcome.columns) {
        if (c.call == call) return true;
    }
    return false;
}

}  // namespace

FieldReading merge_readings(const ReaderOutcome& first, const std::vector<const ReaderOutcome*>& others) {
    // Only a field flagged for nothing but empty-looking columns may be settled by other readers.
    if (!first.reading.flagged || any_call(first, ColumnCall::Doubtful) || !any_call(first, ColumnCall::Blank) ||
        first.columns.size() != first.reading.columns.size()) {
        return first.reading;
    }
    FieldReading merged = first.reading;
    std::vector<ColumnOutcome> calls = first.columns;
    std::string readers = first.reading.reader;
    for (const ReaderOutcome* other : others) {
        if (other->columns.size() != calls.size() || other->reading.columns.size() != calls.size()) return first.reading;
        bool helped = false;
        for (std::size_t c = 0; c < calls.size(); ++c) {
            const ColumnOutcome& theirs = other->columns[c];
            const auto& their_row = other->reading.columns[c].selected_row;
            // A doubtful column anywhere keeps its flag; so does a different row for a read column.
            if (theirs.call == ColumnCall::Doubtful) return first.reading;
            if (calls[c].call == ColumnCall::Clean) {
                if (their_row && their_row != merged.columns[c].selected_row) return first.reading;
            } else if (theirs.call == ColumnCall::Clean) {
                calls[c] = theirs;
                merged.columns[c] = other->reading.columns[c];
                helped = true;
            }
        }
        if (helped) readers += "+" + other->reading.reader;
        if (!any_call(ReaderOutcome{{}, calls}, ColumnCall::Blank)) {
            merged.value.clear();
            merged.confidence = 1;
            for (const auto& c : calls) {
                merged.value += c.text;
                merged.confidence = std::min(merged.confidence, c.confidence);
            }
            merged.computed_value = merged.value;
            merged.flagged = false;
            merged.reader = readers;
            return merged;
        }
    }
    return first.reading;
}

namespace {

constexpr double kDecisiveLead = 0.5;  // the light-mark winner at least twice as dark as the next

// The two largest fill ratios of a column (0 where it has fewer bubbles).
std::pair<double, double> two_fullest(const ColumnReading& column) {
    double top = 0, second = 0;
    for (const auto& b : column.bubbles) {
        if (b.fill_ratio > top) {
            second = top;
            top = b.fill_ratio;
        } else if (b.fill_ratio > second) {
            second = b.fill_ratio;
        }
    }
    return {top, second};
}

// Whether a reader's column holds two marks: a second bubble past the mark threshold, filled two
// thirds as much as the first (the column decision's own rule), whatever another reader makes of it.
bool two_marks_alike(const ColumnReading& column) {
    const auto [top, second] = two_fullest(column);
    return second >= kMarkThreshold && 1.5 * second > top;
}

// Whether the light-mark reader's column has a winner darker than any erasure and twice as dark as
// every other bubble: what tells a mark beside a partly erased one, which a fill ratio cannot (it
// counts pixels past a level, not how dark they are).
bool decisive_light_lead(const ColumnReading& column) {
    const auto [top, second] = two_fullest(column);
    return top >= kLightDarkMark && second <= kDecisiveLead * top;
}

// Whether the light-mark reader's column has a winner darker than any erasure and every other bubble
// empty where the template puts it: the mark lies in one bubble, whatever a reader that snapped two
// bubbles onto it measured (a sloppy mark whose ink runs over towards the next row).
bool one_mark_in_place(const ColumnReading& column) {
    const auto [top, second] = two_fullest(column);
    return top >= kLightDarkMark && second < kLightMarkMin;
}

// How surely a reader that counts only ink past the page's mark level, and reads the whole field
// without a flag, reads the column on `row` (the best of them), or nothing when none does. Its level
// leaves out most erased pencil, not all of it (an erasure on white paper may come near the level):
// a column alone is no proof, a field it reads cleanly is, as it would be without the blank page.
std::optional<double> inked_on_row(const std::vector<const ReaderOutcome*>& readers, std::size_t c, std::uint32_t row) {
    std::optional<double> best;
    for (const ReaderOutcome* r : readers) {
        if (r->dark_level && !r->reading.flagged && r->columns[c].call == ColumnCall::Clean &&
            r->reading.columns[c].selected_row == row) {
            best = std::max(best.value_or(0.0), r->columns[c].confidence);
        }
    }
    return best;
}

// Whether the light-mark reader's column picks a winner 1.5 times as dark as every other bubble and
// is doubtful only because that winner is too light to rule out an erasure (its row has a name).
bool clear_light_lead(const ColumnOutcome& call, const ColumnReading& column) {
    const auto [top, second] = two_fullest(column);
    return call.call == ColumnCall::Doubtful && column.selected_row && !is_nameless(column.selected_label) &&
           second <= kLightRunnerUp * top;
}

}  // namespace

std::optional<FieldReading> settle_with_light_marks(const std::vector<const ReaderOutcome*>& readers,
                                                   const ReaderOutcome& light) {
    const std::size_t n = light.columns.size();
    if (readers.empty() || n != light.reading.columns.size()) return std::nullopt;
    for (const ReaderOutcome* r : readers) {
        if (r->reading.columns.size() != n || r->columns.size() != n) return std::nullopt;
    }
    // Per column, how surely a dark-level reader reads the light-mark reader's winner (when it does).
    std::vector<std::optional<double>> inked(n);
    bool confirmed_doubt = false;
    for (std::size_t c = 0; c < n; ++c) {
        const ColumnReading& lit = light.reading.columns[c];
        const auto& row = lit.selected_row;
        const bool clean = light.columns[c].call == ColumnCall::Clean;
        if (row && (clean || clear_light_lead(light.columns[c], lit))) inked[c] = inked_on_row(readers, c, *row);
        // A winner too light for the light-mark reader to rule out an erasure is confirmed by a
        // dark-level reader that reads the field without a flag and this column on the same row.
        if (!clean && !inked[c]) return std::nullopt;
        confirmed_doubt = confirmed_doubt || !clean;
        for (const ReaderOutcome* r : readers) {
            const auto& theirs = r->reading.columns[c].selected_row;
            if (theirs && theirs != row) return std::nullopt;
            if (!theirs || r->columns[c].call != ColumnCall::Doubtful) continue;
            // A marked row without a confidence is a collapse onto one mark or a row without a name:
            // settled only when the light-mark reader finds the mark inside one bubble alone (a row
            // without a name is never read clean by it). A doubtful one beside a bubble filled alike
            // is two marks, unless the light-mark reader sees one of them far darker (a mark beside
            // an erased one) or, for a reader that counts faint grey too, a dark-level reader reads
            // the field cleanly with this row (the other bubble holds no ink past its level).
            if (!(r->columns[c].confidence > 0)) {
                if (!clean || !one_mark_in_place(lit)) return std::nullopt;
            } else if (two_marks_alike(r->reading.columns[c]) && !decisive_light_lead(lit) && !(inked[c] && !r->dark_level)) {
                return std::nullopt;
            }
        }
    }
    FieldReading settled = light.reading;
    if (confirmed_doubt) {
        // Its doubtful columns confirmed, the reading is clean; a confirmed column is as sure as the
        // dark-level reader that read it.
        settled.flagged = false;
        settled.confidence = 1;
        for (std::size_t c = 0; c < n; ++c) {
            const bool clean = light.columns[c].call == ColumnCall::Clean;
            settled.confidence = std::min(settled.confidence, clean ? light.columns[c].confidence : inked[c].value_or(0.0));
        }
    }
    settled.reader = readers.front()->reading.reader + "+" + light.reading.reader;
    return settled;
}

namespace {

// A reading whose columns were read from bubbles filled at most this much is checked for lines
// passing through them; real marks fill more, so upright sheets pay nothing for it.
constexpr double kLineCheckBelow = 0.6;

// The reading, flagged when one of its read columns selected a bubble that a line passes through.
FieldReading unless_lines_pass(const FieldContext& context, FieldReading reading) {
    if (reading.flagged) return reading;
    for (const auto& column : reading.columns) {
        if (!column.selected_row) continue;
        const auto bubble = std::find_if(column.bubbles.begin(), column.bubbles.end(),
                                         [&](const BubbleReading& b) { return b.row == *column.selected_row; });
        if (bubble != column.bubbles.end() && bubble->fill_ratio >= kLineCheckBelow) continue;
        if (line_through_bubble(context, column.column, *column.selected_row)) {
            reading.flagged = true;
            reading.confidence = 0;
            return reading;
        }
    }
    return reading;
}

FieldReading read_field_unchecked(const FieldContext& context, PageWork& work) {
    auto chain = reader_chain(context, work);
    std::optional<ReaderOutcome> first;
    std::size_t next = 0;
    while (!first && next < chain.size()) first = chain[next++]();
    // Other readers are asked only about a flagged field whose alignment is trusted.
    if (!first->reading.flagged || !(context.alignment_confidence >= kTrustedAlignment)) return std::move(first->reading);
    std::vector<ReaderOutcome> others;
    others.reserve(chain.size());
    for (; next < chain.size(); ++next) {
        if (auto outcome = chain[next]()) others.push_back(std::move(*outcome));
    }
    std::vector<const ReaderOutcome*> pointers;
    for (const auto& o : others) pointers.push_back(&o);
    FieldReading merged = merge_readings(*first, pointers);
    if (!merged.flagged || !(context.field.columns > 0 && context.field.rows > 0) ||
        field_geometry(context.field, context.transform).bubble_px < 4) {
        return merged;
    }
    pointers.insert(pointers.begin(), &*first);
    if (auto settled = settle_with_light_marks(pointers, light_mark_outcome(context))) return std::move(*settled);
    return merged;
}

}  // namespace

FieldReading read_field(const FieldContext& context, PageWork& work) {
    return unless_lines_pass(context, read_field_unchecked(context, work));
}

FieldReading read_field(const FieldContext& context) {
    PageWork work(context.page, context.transform, context.blank);
    return read_field(context, work);
}

namespace {

DecodeResult decode_upright(const ScanSession& session, const Alignment& alignment, const Template& tmpl,
                            const BlankReference* blank, BlankStatus blank_status) {
    DecodeResult result;
    result.alignment_confidence = alignment.confidence;
    if (session.located_fiducials) result.fiducials = *session.located_fiducials;
    result.blank_status = blank_status;
    PageWork work(session, alignment.transform, blank);
    for (const auto& field : tmpl.fields) {
        if (!field.is_digit_grid()) continue;
        const FieldContext context{session.grey, session, alignment.transform, alignment.confidence, field, blank};
        result.fields.push_back(read_field(context, work));
    }
    return result;
}

}  // namespace

DecodeResult decode_sheet(const ScanSession& session, const Alignment& alignment, const Template& tmpl,
                          const BlankReference* blank, BlankStatus blank_status) {
    const int turns = transform_turns(alignment.transform);
    if (turns == 0) return decode_upright(session, alignment, tmpl, blank, blank_status);
    // A sheet fed sideways or upside down: the readers work on an upright copy, and what they
    // measured is mapped back onto the page as it was scanned.
    ScanSession upright;
    turn_image(session.grey, 4 - turns, upright.grey);
    if (!session.colour_is_grey()) turn_image(session.colour, 4 - turns, upright.colour);
    upright.located_fiducials = session.located_fiducials;
    const Alignment turned{compose(turn_affine(4 - turns, session.grey.width, session.grey.height), alignment.transform),
                           alignment.confidence};
    upright.alignment = turned;
    DecodeResult result = decode_upright(upright, turned, tmpl, blank, blank_status);
    const Affine back = turn_affine(turns, upright.grey.width, upright.grey.height);
    for (auto& field : result.fields) {
        for (auto& column : field.columns) {
            for (auto& bubble : column.bubbles) {
                const double x = back.map_x(bubble.x_px, bubble.y_px), y = back.map_y(bubble.x_px, bubble.y_px);
                bubble.x_px = x;
                bubble.y_px = y;
            }
        }
    }
    return result;
}

}  // namespace lumora::omr
