#include "omr/read/light_marks.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace lumora::omr {
namespace {

constexpr double kInnerRadius = 0.6;    // × bubble radius: inside the printed ring, whatever the fit's error
constexpr double kOuterFrom = 1.2;      // × bubble radius: the band just outside the ring
constexpr double kOuterTo = 1.45;
constexpr double kPaperShare = 0.9;     // the paper around a bubble: this percentile of its cell
constexpr double kBaselineShare = 0.25; // a row's empty bubbles: this quantile over the field's columns

double quantile(std::vector<double> values, double share) {
    if (values.empty()) return 0;
    const auto k = std::min(values.size() - 1, std::size_t(share * double(values.size())));
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(k), values.end());
    return values[k];
}

// Darkness inside and just outside the bubble at (cx, cy) of radius r, against the paper of the
// square cell of half side `cell` around it.
BubbleDarkness measure_bubble(const ImageView& grey, double cx, double cy, double r, double cell) {
    const double half = std::max({cell, kOuterTo * r + 1, 2.0});
    const auto x0 = long(std::floor(std::max(cx - half, 0.0))), x1 = long(std::ceil(std::min(cx + half, double(grey.width) - 1)));
    const auto y0 = long(std::floor(std::max(cy - half, 0.0))), y1 = long(std::ceil(std::min(cy + half, double(grey.height) - 1)));
    if (!(std::isfinite(cx) && std::isfinite(cy)) || x0 >= x1 || y0 >= y1) return {};
    std::array<std::uint32_t, 256> histogram{};
    std::uint64_t cell_count = 0, inner_sum = 0, inner_count = 0, outer_sum = 0, outer_count = 0;
    const double inner2 = kInnerRadius * r * kInnerRadius * r, from2 = kOuterFrom * r * kOuterFrom * r,
                 to2 = kOuterTo * r * kOuterTo * r;
    for (long y = y0; y <= y1; ++y) {
        const std::uint8_t* row = grey.row(std::uint32_t(y));
        const double dy2 = (double(y) - cy) * (double(y) - cy);
        for (long x = x0; x <= x1; ++x) {
            const std::uint8_t v = row[std::size_t(x) * grey.channels];
            ++histogram[v];
            ++cell_count;
            const double d2 = (double(x) - cx) * (double(x) - cx) + dy2;
            if (d2 <= inner2) {
                inner_sum += v;
                ++inner_count;
            } else if (d2 >= from2 && d2 <= to2) {
                outer_sum += v;
                ++outer_count;
            }
        }
    }
    const auto wanted = std::uint64_t(std::ceil(kPaperShare * double(cell_count)));
    std::uint64_t seen = 0;
    int paper = 255;
    for (int v = 0; v < 256; ++v) {
        seen += histogram[std::size_t(v)];
        if (seen >= wanted) {
            paper = std::max(v, 1);
            break;
        }
    }
    const auto darkness = [paper](std::uint64_t sum, std::uint64_t count) {
        return count == 0 ? 0.0 : std::max(0.0, 1 - double(sum) / double(count) / paper);
    };
    return {darkness(inner_sum, inner_count), darkness(outer_sum, outer_count)};
}

// Where bubbles of the field are measured: radius and the half side of the cell whose paper they are
// measured against.
struct BubbleScale {
    double radius = 0, cell = 0;
};
BubbleScale bubble_scale(const FieldContext& ctx) {
    const FieldGeometry g = field_geometry(ctx.field, ctx.transform);
    const double r = g.bubble_px / 2;
    const double pitch = std::min(g.pitch_col_px > 0 ? g.pitch_col_px : INFINITY, g.pitch_row_px > 0 ? g.pitch_row_px : INFINITY);
    return {r, std::isfinite(pitch) ? pitch / 2 : 1.5 * r};
}

BubbleDarkness measure_at(const FieldContext& ctx, const BubbleScale& s, std::uint32_t column, std::uint32_t row) {
    const Point p = bubble_centre(ctx.field, column, row);
    return measure_bubble(ctx.grey, ctx.transform.map_x(p.x, p.y), ctx.transform.map_y(p.x, p.y), s.radius, s.cell);
}

// A row's empty bubbles: this quantile of the row's bubbles over the field's columns.
BubbleDarkness row_baseline(const std::vector<BubbleDarkness>& row) {
    std::vector<double> inside, outside;
    for (const auto& b : row) {
        inside.push_back(b.inside);
        outside.push_back(b.outside);
    }
    return {quantile(inside, kBaselineShare), quantile(outside, kBaselineShare)};
}

bool passes_through(const BubbleDarkness& excess) { return excess.outside > kLightPassingShare * excess.inside; }

}  // namespace

bool line_through_bubble(const FieldContext& ctx, std::uint32_t column, std::uint32_t row) {
    if (column >= ctx.field.columns || row >= ctx.field.rows) return false;
    const BubbleScale s = bubble_scale(ctx);
    std::vector<BubbleDarkness> same_row;
    for (std::uint32_t c = 0; c < ctx.field.columns; ++c) same_row.push_back(measure_at(ctx, s, c, row));
    const BubbleDarkness base = row_baseline(same_row);
    const BubbleDarkness excess{same_row[column].inside - base.inside, same_row[column].outside - base.outside};
    return excess.outside >= kLineOutsideMin && passes_through(excess);
}

ColumnDecision decide_light_column(std::uint32_t column, const std::vector<BubbleDarkness>& excess, double threshold,
                                   const DigitGridField& field) {
    ColumnDecision d;
    d.reading.column = column;
    d.flagged = true;
    // Ink that runs on well outside a bubble is a line passing through it (a stray stroke, a
    // scribble), not a mark in it: that bubble neither wins nor counts as a second mark. (A pencil
    // mark, even a ragged one, stays inside the band just outside the printed ring.)
    const auto passing = [&](std::size_t r) { return passes_through(excess[r]); };
    std::optional<std::size_t> winner;
    for (std::size_t r = 0; r < excess.size(); ++r) {
        if (!passing(r) && (!winner || excess[r].inside > excess[*winner].inside)) winner = r;
    }
    double runner_up = 0;
    for (std::size_t r = 0; r < excess.size(); ++r) {
        if (r != winner && !passing(r)) runner_up = std::max(runner_up, excess[r].inside);
    }
    if (!winner || excess[*winner].inside < threshold) return d;  // blank
    const std::size_t best = *winner;
    const double top = excess[best].inside;
    d.reading.selected_row = std::uint32_t(best);
    d.reading.selected_label = row_label(field, std::uint32_t(best));
    // A lone mark among empty bubbles is read however light; beside another bubble that counts too, only
    // a mark darker than any erasure, leading 1.5 to 1: an erased bubble may be darker than a light mark.
    const bool lone = runner_up < threshold;
    const bool clear_lead = top >= kLightDarkMark && runner_up <= kLightRunnerUp * top;
    d.flagged = !(lone || clear_lead) || is_nameless(d.reading.selected_label);
    d.confidence = d.flagged ? 0.0 : std::min(1.0, (top - runner_up) / threshold);
    return d;
}

ReaderOutcome light_mark_outcome(const FieldContext& ctx) {
    const DigitGridField& f = ctx.field;
    const BubbleScale s = bubble_scale(ctx);
    // Darkness of every bubble, column by column.
    std::vector<std::vector<BubbleDarkness>> darkness(f.columns, std::vector<BubbleDarkness>(f.rows));
    for (std::uint32_t c = 0; c < f.columns; ++c) {
        for (std::uint32_t row = 0; row < f.rows; ++row) darkness[c][row] = measure_at(ctx, s, c, row);
    }
    // Each row's empty bubbles (its printed label darkens them all alike), and how far empty bubbles
    // spread around them on this sheet.
    std::vector<BubbleDarkness> baseline(f.rows);
    for (std::uint32_t row = 0; row < f.rows; ++row) {
        std::vector<BubbleDarkness> same_row;
        for (std::uint32_t c = 0; c < f.columns; ++c) same_row.push_back(darkness[c][row]);
        baseline[row] = row_baseline(same_row);
    }
    std::vector<double> deviations;
    for (std::uint32_t c = 0; c < f.columns; ++c) {
        for (std::uint32_t row = 0; row < f.rows; ++row) {
            darkness[c][row].inside -= baseline[row].inside;
            darkness[c][row].outside -= baseline[row].outside;
            deviations.push_back(std::abs(darkness[c][row].inside));
        }
    }
    const double spread = 1.4826 * quantile(deviations, 0.5);
    const double threshold = std::max(kLightMarkMin, kLightNoiseFactor * spread);

    std::vector<ColumnDecision> columns;
    for (std::uint32_t c = 0; c < f.columns; ++c) {
        columns.push_back(decide_light_column(c, darkness[c], threshold, f));
        // Each bubble's fill is its darkening above the row's empty bubbles, at its template place.
        for (std::uint32_t row = 0; row < f.rows; ++row) {
            const Point p = bubble_centre(f, c, row);
            columns.back().reading.bubbles.push_back({row, std::clamp(darkness[c][row].inside, 0.0, 1.0),
                                                      ctx.transform.map_x(p.x, p.y), ctx.transform.map_y(p.x, p.y)});
        }
    }
    ReaderOutcome out;
    out.reading = assemble_field(f.id, columns, "light", ctx.alignment_confidence);
    for (const auto& c : columns) out.columns.push_back(column_outcome(c));
    return out;
}

}  // namespace lumora::omr
