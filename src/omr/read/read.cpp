/*
 * Turns the bubbles of one field into a reading. template_outcome works out the pixel geometry and
 * one ink level for the whole field, then has sample_column place, snap and measure the bubbles of
 * a column, decide_column pick a row, and assemble_field join the columns. A column in which no
 * bubble holds ink is sampled once more with another window height before it counts as blank. The
 * geometry has to come first, because the snap windows, the disc size and the test for two bubbles
 * on one mark are derived from it.
 */
#include "omr/read/read.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "omr/align/blobs.hpp"
#include "omr/image/cpu_features.hpp"
#include "omr/read/mark_level.hpp"

namespace lumora::omr {
namespace {

constexpr double kSnapFrom = 4;            // pixels of snap radius below which bubbles are not snapped
constexpr double kBlobAreaLimit = 1.6;     // × expected bubble area
constexpr double kSecondSnapShare = 0.575; // × D, half size of the second snap
constexpr double kSecondPassRows = 0.9;    // × Pr, half height of the second pass
constexpr double kSecondPassRadii = 3;     // × R, its other bound
constexpr double kCollapse = 0.5;          // × Pr: two marks closer than this are one mark

// How many of the n pixels from p are darker than `level`: 64 at a time by one compare and a bit
// count where the processor has them.
#ifdef LUMORA_X86_PATHS
__attribute__((target("avx512f,avx512bw,popcnt"))) std::uint32_t count_darker_by_compare(const std::uint8_t* p, std::size_t n,
                                                                                        std::uint8_t level) {
    // The intrinsic takes a signed char, so a level of 140 goes in as a negative number; the bits
    // are the same, and the compare below reads them as unsigned.
    const __m512i bound = _mm512_set1_epi8(char(level));
    std::uint32_t dark = 0;
    for (std::size_t x = 0; x < n; x += 64) {
        // The last block may be short: with n = 70 the second round has 6 pixels left. The mask
        // keeps the load from touching bytes past the stretch and keeps the empty lanes out of the
        // count.
        const __mmask64 in_row = cpu::first_lanes(std::uint32_t(std::min<std::size_t>(n - x, 64)));
        const __m512i bytes = _mm512_maskz_loadu_epi8(in_row, p + x);
        dark += std::uint32_t(__builtin_popcountll(_mm512_mask_cmplt_epu8_mask(in_row, bytes, bound)));
    }
    return dark;
}
#endif

std::uint32_t count_darker(const std::uint8_t* p, std::size_t n, std::uint8_t level) {
#ifdef LUMORA_X86_PATHS
    // Both features are asked for because the function is compiled for both; a processor lacking
    // either would stop on an illegal instruction.
    if (cpu::has_avx512_bytes() && cpu::has_popcnt()) return count_darker_by_compare(p, n, level);
#endif
    std::uint32_t dark = 0;
    for (std::size_t x = 0; x < n; ++x) dark += p[x] < level;
    return dark;
}

// Integer bound of the disc's square, truncated toward zero. Bounds were already clipped to the
// page, so only a centre that is not a number can land outside; it gives an empty square.
long long truncated(double v) { return std::isfinite(v) ? static_cast<long long>(std::trunc(v)) : -1; }

// Measures the bubbles of one column in row order. Each centre is mapped to the page, then moved
// in two snaps; only the centre moves, the disc keeps the size the template gives it.
// `half_height` is the vertical reach of the first snap, which the caller changes for a second
// try.
std::vector<BubbleMeasure> sample_column(const FieldContext& ctx, const FieldGeometry& g, std::uint32_t column,
                                         double half_height, std::uint8_t level) {
    const DigitGridField& f = ctx.field;
    const Affine& t = ctx.transform;
    std::vector<BubbleMeasure> out;
    out.reserve(f.rows);
    for (std::uint32_t row = 0; row < f.rows; ++row) {
        const Point centre = bubble_centre(f, column, row);
        Point p{t.map_x(centre.x, centre.y), t.map_y(centre.x, centre.y)};
        // The radius is 0.4 of the pitch, so snapping starts at a pitch of 10 pixels; a field of a
        // single bubble has radius 0 and is measured where the transform puts it.
        if (g.snap_radius >= kSnapFrom) {
            if (auto first = snap_to_blob(ctx.grey, p, g.snap_radius, half_height, g.bubble_area)) {
                // The second window is centred on the blob just found instead of the template's
                // position, and is no larger than the first: D = 20, R = 12 and a half height of
                // 27 give 11.5. If it finds nothing, the first position stands.
                const double u = std::min({kSecondSnapShare * g.bubble_px, g.snap_radius, half_height});
                auto second = snap_to_blob(ctx.grey, *first, u, u, g.bubble_area);
                p = second ? *second : *first;
            }
        }
        out.push_back({row, disc_fill_ratio(ctx.grey, p.x, p.y, g.bubble_px, level), p.x, p.y});
    }
    return out;
}

bool all_empty(const std::vector<BubbleMeasure>& bubbles) {
    return std::all_of(bubbles.begin(), bubbles.end(), [](const BubbleMeasure& b) { return b.fill_ratio < kEmptyFill; });
}

}  // namespace

double disc_fill_ratio(const ImageView& grey, double cx, double cy, double diameter) {
    return disc_fill_ratio(grey, cx, cy, diameter, kDarkBelow);
}

// Clips the disc's square to the page, then counts row by row, so a disc partly off the page is
// judged by the pixels that are on it. The radius is at least one pixel, however small the
// diameter.
double disc_fill_ratio(const ImageView& grey, double cx, double cy, double diameter, std::uint8_t level) {
    const double r = std::max(diameter / 2, 1.0);
    const double page_right = double(grey.width) - 1, page_bottom = double(grey.height) - 1;
    // The limits one past the page make a disc that lies wholly outside come out empty. On a page
    // 100 wide, cx = 130 with r = 10 gives x0 = 100 and x1 = 99, which the test below turns into a
    // ratio of 0.
    const long long x0 = truncated(std::min(std::max(cx - r, 0.0), page_right + 1));
    const long long x1 = truncated(std::max(std::min(cx + r, page_right), -1.0));
    const long long y0 = truncated(std::min(std::max(cy - r, 0.0), page_bottom + 1));
    const long long y1 = truncated(std::max(std::min(cy + r, page_bottom), -1.0));
    if (x0 < 0 || y0 < 0 || x0 >= x1 || y0 >= y1) return 0;
    std::uint64_t total = 0, dark = 0;
    const double r2 = r * r;
    // The pixel column of the square nearest the centre: when any pixel of a row lies in the disc,
    // that one does, and the row's pixels in the disc are one stretch around it (the test below
    // grows with the distance from the centre, rounding included).
    const auto nearest = static_cast<long long>(std::min(std::max(std::round(cx), double(x0)), double(x1)));
    for (long long y = y0; y <= y1; ++y) {
        const double dy2 = (double(y) - cy) * (double(y) - cy);
        const auto inside = [&](long long x) {
            const double dx = double(x) - cx;
            return !(dx * dx + dy2 > r2);
        };
        if (!inside(nearest)) continue;
        // The stretch's ends: a square root gives them to within a pixel, the test itself settles them.
        const double half = std::sqrt(std::max(r2 - dy2, 0.0));
        // Both ends are held to their own side of `nearest`, which has passed the test, so the two
        // loops that shrink the stretch must stop there at the latest.
        auto left = static_cast<long long>(std::min(std::max(std::ceil(cx - half), double(x0)), double(nearest)));
        auto right = static_cast<long long>(std::min(std::max(std::floor(cx + half), double(nearest)), double(x1)));
        while (left > x0 && inside(left - 1)) --left;
        while (!inside(left)) ++left;
        while (right < x1 && inside(right + 1)) ++right;
        while (!inside(right)) --right;
        const std::uint8_t* row = grey.row(static_cast<std::uint32_t>(y));
        total += std::uint64_t(right - left + 1);
        dark += count_darker(row + left, std::size_t(right - left + 1), level);
    }
    return total == 0 ? 0.0 : double(dark) / double(total);
}

// Pitches are measured between neighbouring bubble centres, and a single row or column has pitch
// 0. Lengths in both directions are scaled by the x-axis scale, so the transform is taken to
// stretch both alike.
FieldGeometry field_geometry(const DigitGridField& field, const Affine& transform) {
    FieldGeometry g;
    g.scale = transform.x_scale();
    g.bubble_px = field.bubble_width * g.scale;
    g.bubble_area = std::numbers::pi * (g.bubble_px / 2) * (g.bubble_px / 2);
    const Point origin = bubble_centre(field, 0, 0);
    const Point next_col = bubble_centre(field, 1, 0);
    const Point next_row = bubble_centre(field, 0, 1);
    const double pc = field.columns > 1 ? next_col.x - origin.x : 0;
    const double pr = field.rows > 1 ? next_row.y - origin.y : 0;
    g.pitch_col_px = std::abs(pc) * g.scale;
    g.pitch_row_px = std::abs(pr) * g.scale;
    // With 0.4 of the smaller pitch the window ends before the midpoint to the next bubble:
    // pitches of 30 and 25 pixels give a radius of 10.
    if (g.pitch_col_px > 0 && g.pitch_row_px > 0) g.snap_radius = 0.4 * std::min(g.pitch_col_px, g.pitch_row_px);
    else if (g.pitch_col_px > 0) g.snap_radius = 0.4 * g.pitch_col_px;
    else if (g.pitch_row_px > 0) g.snap_radius = 0.4 * g.pitch_row_px;
    return g;
}

std::optional<Point> snap_to_blob(const ImageView& grey, Point p, double hx, double hy, double bubble_area) {
    thread_local std::vector<Blob> blobs;  // kept from window to window
    find_dark_blobs(grey, p.x, p.y, hx, hy, blobs);
    const double limit = kBlobAreaLimit * bubble_area;
    // Size goes before distance: with a bubble area of 300 a blob above 480 pixels, such as a mark
    // grown together with a line, is taken only when no smaller one is in the window.
    auto chosen = nearest_blob(blobs, p.x, p.y, [&](const Blob& b) { return double(b.area) <= limit; });
    if (!chosen) chosen = nearest_blob(blobs, p.x, p.y, [](const Blob&) { return true; });
    if (!chosen) return std::nullopt;
    return Point{blobs[*chosen].x, blobs[*chosen].y};
}

ColumnDecision decide_column(std::uint32_t column, std::vector<BubbleMeasure> bubbles, double row_pitch_px,
                             const DigitGridField& field) {
    ColumnDecision d;
    d.reading.column = column;
    // Darkest first, and on equal fill the lower row first, so the result does not depend on the
    // order the measurements came in.
    std::sort(bubbles.begin(), bubbles.end(), [](const BubbleMeasure& a, const BubbleMeasure& b) {
        return a.fill_ratio != b.fill_ratio ? a.fill_ratio > b.fill_ratio : a.row < b.row;
    });
    bool collapse = false;
    if (row_pitch_px > 0) {
        // The sort lets both loops stop at the first bubble below the mark threshold. Windows of
        // neighbouring rows can overlap, so two rows may have snapped to the same mark; at a row
        // pitch of 20, centres less than 10 pixels apart count as one.
        for (std::size_t i = 0; i < bubbles.size() && bubbles[i].fill_ratio >= kMarkThreshold; ++i) {
            for (std::size_t j = i + 1; j < bubbles.size() && bubbles[j].fill_ratio >= kMarkThreshold; ++j) {
                const double dist = std::hypot(bubbles[i].x_px - bubbles[j].x_px, bubbles[i].y_px - bubbles[j].y_px);
                if (dist < kCollapse * row_pitch_px) collapse = true;
            }
        }
    }
    if (!bubbles.empty() && bubbles[0].fill_ratio >= kMarkThreshold) {
        d.reading.selected_row = bubbles[0].row;
        d.reading.selected_label = row_label(field, bubbles[0].row);
        // A column with a single bubble has no rival and gets the full margin.
        const double margin = bubbles.size() > 1 ? bubbles[0].fill_ratio - bubbles[1].fill_ratio : 1.0;
        // A second bubble past the mark threshold and filled two thirds as much as the first is a
        // second mark, however far the first leads (a mark partly erased is filled far less).
        const bool second_mark = bubbles.size() > 1 && bubbles[1].fill_ratio >= kMarkThreshold &&
                                 1.5 * bubbles[1].fill_ratio > bubbles[0].fill_ratio;
        const bool nameless = is_nameless(d.reading.selected_label);
        // Fills of 0.80 and 0.55 lead by 0.25, yet 1.5 × 0.55 = 0.825 exceeds 0.80, so the column
        // is flagged although its confidence is 1. Fills of 0.80 and 0.40 pass. A lead of 0.09 is
        // flagged with confidence 0.6.
        d.flagged = margin < kClearMargin || collapse || second_mark || nameless;
        d.confidence = collapse || nameless ? 0.0 : std::min(1.0, std::max(0.0, margin / kClearMargin));
    } else {
        // No bubble reached the threshold: the selected row stays unset, which column_outcome
        // later reports as blank.
        d.flagged = true;
        d.confidence = 0;
    }
    std::sort(bubbles.begin(), bubbles.end(), [](const BubbleMeasure& a, const BubbleMeasure& b) { return a.row < b.row; });
    d.reading.bubbles = std::move(bubbles);
    return d;
}

FieldReading assemble_field(const std::string& field_id, const std::vector<ColumnDecision>& columns,
                            const std::string& reader, double alignment_confidence) {
    FieldReading r;
    r.field_id = field_id;
    double confidence = 1;
    bool flagged = false;
    for (const auto& c : columns) {
        r.value += c.reading.selected_label.value_or(kPlaceholder);
        confidence = std::min(confidence, c.confidence);
        flagged = flagged || c.flagged;
        r.columns.push_back(c.reading);
    }
    const double q = alignment_confidence;
    // An alignment of 0.8 leaves the columns' confidence alone, while 0.6 lowers a confidence of 1
    // to 0.6.
    if (q < kTrustedAlignment && q < confidence) confidence = q;
    // A confidence that is not a number is never trusted.
    r.flagged = flagged || !(q >= kTrustedAlignment);
    r.confidence = confidence;
    r.computed_value = r.value;
    r.reader = reader;
    return r;
}

ColumnOutcome column_outcome(const ColumnDecision& d) {
    ColumnOutcome out;
    // Blank is tested first because decide_column flags an empty column as well; the other way
    // round it would come out as doubtful.
    out.call = !d.reading.selected_row ? ColumnCall::Blank : d.flagged ? ColumnCall::Doubtful : ColumnCall::Clean;
    out.confidence = d.confidence;
    out.text = d.reading.selected_label.value_or(kPlaceholder);
    return out;
}

std::uint8_t template_mark_level(const ImageView& grey, const DigitGridField& f, const Affine& t) {
    const double margin = f.bubble_width * t.x_scale();
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    // All four corners are mapped, since under a rotation any of them can be the outermost.
    for (const Point corner : {f.top_left, Point{f.bottom_right.x, f.top_left.y}, Point{f.top_left.x, f.bottom_right.y},
                               f.bottom_right}) {
        const double x = t.map_x(corner.x, corner.y), y = t.map_y(corner.x, corner.y);
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
    }
    // Paper 250 with darkest marks at 130 gives halfway 190, held to 250 − 75 = 175; paper 200
    // with 60 gives 130, raised to the floor of 140 and then held to 125.
    return mark_level(measure_ink(grey, x0 - margin, y0 - margin, x1 + margin, y1 + margin), kDarkBelow);
}

ReaderOutcome template_outcome(const FieldContext& ctx) {
    const DigitGridField& f = ctx.field;
    const FieldGeometry g = field_geometry(f, ctx.transform);
    const std::uint8_t level = template_mark_level(ctx.grey, f, ctx.transform);
    std::vector<ColumnDecision> columns;
    columns.reserve(f.columns);
    for (std::uint32_t c = 0; c < f.columns; ++c) {
        auto pass = sample_column(ctx, g, c, g.snap_radius, level);
        if (all_empty(pass)) {
            // The new height reaches for marks set too high or too low: pitches of 30 both ways
            // give R = 12 and min(27, 36) = 27 instead of 12. The first pass is kept if this one
            // finds nothing either.
            const double h = std::min(kSecondPassRows * g.pitch_row_px, kSecondPassRadii * g.snap_radius);
            auto second = sample_column(ctx, g, c, h, level);
            if (!all_empty(second)) pass = std::move(second);
        }
        columns.push_back(decide_column(c, std::move(pass), g.pitch_row_px, f));
    }
    ReaderOutcome out;
    out.reading = assemble_field(f.id, columns, "read", ctx.alignment_confidence);
    for (const auto& c : columns) out.columns.push_back(column_outcome(c));
    return out;
}

FieldReading read_with_template(const FieldContext& ctx) { return template_outcome(ctx).reading; }

}  // namespace lumora::omr
