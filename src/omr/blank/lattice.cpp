#include "omr/blank/lattice.hpp"

#include <algorithm>
#include <cmath>

#include "omr/read/ink.hpp"

namespace lumora::omr {
namespace {

// Largest mean distance, in bubble sizes, between the profile fit and the aligned template.
constexpr double kProfileTolerance = 0.25;

// Rounds halves away from zero, as every rounding of the readers does.
long long round_half_away(double v) { return std::llround(v); }

struct LineFit {
    double intercept = 0;
    double slope = 0;
};

// Least-squares fit of value = intercept + slope·index; none when the system is degenerate.
std::optional<LineFit> fit_line(const std::vector<std::pair<double, double>>& records) {
    double n = double(records.size()), si = 0, sii = 0, sv = 0, siv = 0;
    for (const auto& [i, v] : records) {
        si += i;
        sii += i * i;
        sv += v;
        siv += i * v;
    }
    const double denominator = n * sii - si * si;
    if (std::abs(denominator) < 1e-9) return std::nullopt;
    const double slope = (n * siv - si * sv) / denominator;
    return LineFit{(sv - slope * si) / n, slope};
}

// Darkness-weighted centroid of the window of half-size `half` around (cx, cy); none when the
// window is empty or holds no ink.
std::optional<PointF> window_centroid(const ImageView& grey, double cx, double cy, double half, std::uint8_t thr) {
    const auto x0 = std::int64_t(std::max(cx - half, 0.0));
    const auto x1 = std::int64_t(std::min(cx + half, double(grey.width) - 1));
    const auto y0 = std::int64_t(std::max(cy - half, 0.0));
    const auto y1 = std::int64_t(std::min(cy + half, double(grey.height) - 1));
    if (x0 > x1 || y0 > y1) return std::nullopt;
    return ink_centroid(grey, x0, x1, y0, y1, thr);
}

}  // namespace

std::optional<std::vector<double>> profile_peak_fit(const std::vector<double>& profile, std::uint32_t n,
                                                    double expected_pitch) {
    const double length = double(profile.size());
    if (n == 0) return std::nullopt;
    if (n == 1) return std::vector<double>{length / 2};

    const double first_pitch = std::max(0.8 * expected_pitch, 4.0);
    const double last_pitch = 1.2 * expected_pitch;
    const double span = double(n - 1);
    bool scored = false;
    double best_score = 0, best_pitch = 0, best_offset = 0;
    // Candidates are counted rather than accumulated so that 0.05 steps do not drift.
    for (long step = 0;; ++step) {
        const double pitch = first_pitch + 0.05 * double(step);
        if (pitch > last_pitch) break;
        if (pitch * span >= length) break;
        if (pitch * span >= length - 1) continue;
        for (long half_steps = 0;; ++half_steps) {
            const double offset = 0.5 * double(half_steps);
            if (half_steps > 0 && !(pitch * span + offset < length - 1)) break;
            double score = 0;
            for (std::uint32_t k = 0; k < n; ++k) {
                score += profile[std::size_t(round_half_away(double(k) * pitch + offset))];
            }
            if (!scored || score > best_score) {
                scored = true;
                best_score = score;
                best_pitch = pitch;
                best_offset = offset;
            }
        }
    }
    if (!scored) return std::nullopt;
    std::vector<double> positions(n);
    for (std::uint32_t k = 0; k < n; ++k) positions[k] = double(k) * best_pitch + best_offset;
    return positions;
}

Result<FieldLattice> fit_field_lattice(const ImageView& grey, const Affine& t, const DigitGridField& field) {
    const std::uint32_t cols = field.columns, rows = field.rows;
    if (cols == 0 || rows == 0) return fail("field has no bubbles");
    if (grey.width == 0 || grey.height == 0) return fail("empty page");

    const double pitch_x = cols < 2 ? 0 : (field.bottom_right.x - field.top_left.x) / double(cols - 1);
    const double pitch_y = rows < 2 ? 0 : (field.bottom_right.y - field.top_left.y) / double(rows - 1);
    const double size = field.bubble_width * t.x_scale();

    // Nominal centres mapped onto the blank, and their box widened by 1.5 bubbles.
    LatticeColumns mapped(cols, std::vector<PointF>(rows));
    double minx = INFINITY, maxx = -INFINITY, miny = INFINITY, maxy = -INFINITY;
    for (std::uint32_t i = 0; i < cols; ++i) {
        for (std::uint32_t j = 0; j < rows; ++j) {
            const double tx = field.top_left.x + double(i) * pitch_x;
            const double ty = field.top_left.y + double(j) * pitch_y;
            const PointF p{t.map_x(tx, ty), t.map_y(tx, ty)};
            mapped[i][j] = p;
            minx = std::min(minx, p.x);
            maxx = std::max(maxx, p.x);
            miny = std::min(miny, p.y);
            maxy = std::max(maxy, p.y);
        }
    }
    minx -= 1.5 * size;
    maxx += 1.5 * size;
    miny -= 1.5 * size;
    maxy += 1.5 * size;

    const double expected_x = cols == 1 ? size : (mapped[cols - 1][0].x - mapped[0][0].x) / double(cols - 1);
    const double expected_y = rows == 1 ? size : (mapped[0][rows - 1].y - mapped[0][0].y) / double(rows - 1);
    const std::uint8_t thr = ink_threshold(grey, minx, miny, maxx, maxy);

    if (!std::isfinite(minx) || !std::isfinite(maxx) || !std::isfinite(miny) || !std::isfinite(maxy)) {
        return fail("field box is not finite");
    }
    const auto x0 = std::int64_t(std::max(minx, 0.0));
    const auto x1 = std::int64_t(std::min(maxx, double(grey.width) - 1));
    const auto y0 = std::int64_t(std::max(miny, 0.0));
    const auto y1 = std::int64_t(std::min(maxy, double(grey.height) - 1));
    if (x0 >= x1 || y0 >= y1) return fail("field box lies outside the page");

    // Ink counts per image column and per image row of the box.
    std::vector<double> column_profile(std::size_t(x1 - x0), 0.0), row_profile(std::size_t(y1 - y0), 0.0);
    for (auto y = y0; y < y1; ++y) {
        const std::uint8_t* row = grey.row(std::uint32_t(y));
        for (auto x = x0; x < x1; ++x) {
            if (row[std::size_t(x) * grey.channels] < thr) {
                column_profile[std::size_t(x - x0)] += 1;
                row_profile[std::size_t(y - y0)] += 1;
            }
        }
    }
    const auto xs = profile_peak_fit(column_profile, cols, expected_x);
    const auto ys = profile_peak_fit(row_profile, rows, expected_y);
    if (!xs || !ys) return fail("profile fit failed");

    // A profile of ring-shaped bubbles peaks at the rings' edges, and a frame printed around the grid
    // outweighs any bubble column: the best-scoring positions can then sit half a bubble or a whole
    // pitch away from the bubbles, and every scan would be read one column off. The aligned template
    // already places the bubbles within a few pixels on the blank it was designed on, so an axis
    // whose fit lies on average more than a quarter bubble away keeps the template's positions and
    // leaves the correction to the refinement below.
    std::vector<double> fitted_x(cols), fitted_y(rows), nominal_x(cols), nominal_y(rows);
    for (std::uint32_t i = 0; i < cols; ++i) {
        fitted_x[i] = double(x0) + (*xs)[i];
        nominal_x[i] = mapped[i][0].x;
    }
    for (std::uint32_t j = 0; j < rows; ++j) {
        fitted_y[j] = double(y0) + (*ys)[j];
        nominal_y[j] = mapped[0][j].y;
    }
    // A fit of the wrong pitch can have the right mean (a thin-ringed 1-bit blank spaced ten columns
    // over eleven pitches about the grid's centre): its span must match the template's as well.
    const auto strays = [&](const std::vector<double>& fitted, const std::vector<double>& nominal) {
        double shift = 0;
        for (std::size_t k = 0; k < fitted.size(); ++k) shift += fitted[k] - nominal[k];
        const double span_error = (fitted.back() - fitted.front()) - (nominal.back() - nominal.front());
        return std::abs(shift / double(fitted.size())) > kProfileTolerance * size ||
               std::abs(span_error) > kProfileTolerance * size;
    };
    if (strays(fitted_x, nominal_x)) fitted_x = nominal_x;
    if (strays(fitted_y, nominal_y)) fitted_y = nominal_y;

    LatticeColumns lattice(cols, std::vector<PointF>(rows));
    for (std::uint32_t i = 0; i < cols; ++i) {
        for (std::uint32_t j = 0; j < rows; ++j) lattice[i][j] = {fitted_x[i], fitted_y[j]};
    }

    const double total = double(rows) * double(cols);
    for (int iteration = 0; iteration < 20; ++iteration) {
        std::vector<std::pair<double, double>> x_records, y_records;
        for (std::uint32_t i = 0; i < cols; ++i) {
            for (std::uint32_t j = 0; j < rows; ++j) {
                const PointF c = lattice[i][j];
                const auto centroid = window_centroid(grey, c.x, c.y, 0.55 * size, thr);
                if (!centroid) continue;
                if (std::abs(centroid->x - c.x) <= 0.5 * size) x_records.emplace_back(double(i), centroid->x);
                if (std::abs(centroid->y - c.y) <= 0.5 * size) y_records.emplace_back(double(j), centroid->y);
            }
        }
        const double nx = double(x_records.size()), ny = double(y_records.size());
        if (!(total > 0 && 2 * nx >= total && 2 * ny >= total && nx >= 2 && ny >= 2)) break;
        const auto fx = fit_line(x_records);
        if (!fx) break;
        const auto fy = fit_line(y_records);
        if (!fy) break;
        double largest_move = 0;
        for (std::uint32_t i = 0; i < cols; ++i) {
            for (std::uint32_t j = 0; j < rows; ++j) {
                const PointF next{fx->intercept + fx->slope * double(i), fy->intercept + fy->slope * double(j)};
                largest_move = std::max(largest_move, std::hypot(next.x - lattice[i][j].x, next.y - lattice[i][j].y));
                lattice[i][j] = next;
            }
        }
        if (largest_move < 0.25) break;
    }
    return FieldLattice{field.id, std::move(lattice), size};
}

}  // namespace lumora::omr
