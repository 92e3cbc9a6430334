#include "omr/blank/placement.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "omr/read/ink.hpp"

#include "omr/image/cpu_features.hpp"
#include "omr/image/vector_clones.hpp"

namespace lumora::omr {
namespace {

// The unit-disc sample grid of the difference fill ratio: 24 by 24 points on [−1, 1]², those inside
// the disc (408 of them).
struct SamplePoint {
    double u = 0, v = 0;
    int row = 0, column = 0;  // i and k of the grid: u depends on i only, v on k only
};
const std::vector<SamplePoint>& disc_samples() {
    static const std::vector<SamplePoint> samples = [] {
        std::vector<SamplePoint> out;
        for (int i = 0; i < 24; ++i) {
            for (int k = 0; k < 24; ++k) {
                const double u = 2.0 * i / 23.0 - 1.0, v = 2.0 * k / 23.0 - 1.0;
                if (u * u + v * v <= 1.0) out.push_back({u, v, i, k});
            }
        }
        return out;
    }();
    return samples;
}

// The same samples as runs of consecutive grid columns within a grid row (one run per row, as
// the disc is convex): where each run's samples start, its first grid column and its length.
struct GridRow {
    int row = 0;
    std::size_t first_sample = 0;
    int first_column = 0;
    int count = 0;
};
const std::vector<GridRow>& disc_rows() {
    static const std::vector<GridRow> rows = [] {
        std::vector<GridRow> out;
        const auto& samples = disc_samples();
        for (std::size_t k = 0; k < samples.size(); ++k) {
            const bool continues = !out.empty() && out.back().row == samples[k].row &&
                                   out.back().first_column + out.back().count == samples[k].column;
            if (!continues) out.push_back({samples[k].row, k, samples[k].column, 0});
            ++out.back().count;
        }
        return out;
    }();
    return rows;
}

double median_of(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

LatticeColumns map_lattice(const LatticeColumns& columns, const Affine& t) {
    LatticeColumns out = columns;
    for (auto& column : out) {
        for (auto& p : column) p = map_point(t, p);
    }
    return out;
}

}  // namespace

PointF map_point(const Affine& t, PointF p) { return {t.map_x(p.x, p.y), t.map_y(p.x, p.y)}; }

Affine then(const Affine& first, const Affine& second) {
    const Affine& s = second;
    const Affine& f = first;
    return Affine{s.a * f.a + s.b * f.d, s.a * f.b + s.b * f.e, s.a * f.c + s.b * f.f + s.c,
                  s.d * f.a + s.e * f.d, s.d * f.b + s.e * f.e, s.d * f.c + s.e * f.f + s.f};
}

double determinant(const Affine& t) { return t.a * t.e - t.b * t.d; }
double area_scale(const Affine& t) { return std::sqrt(std::abs(determinant(t))); }

std::optional<Affine> fit_affine(const std::vector<PointPair>& pairs) {
    double sxx = 0, sxy = 0, sx = 0, syy = 0, sy = 0, n = 0;
    std::array<double, 3> bx{}, by{};  // right-hand sides for target x and target y
    for (const auto& [p, q] : pairs) {
        sxx += p.x * p.x;
        sxy += p.x * p.y;
        sx += p.x;
        syy += p.y * p.y;
        sy += p.y;
        n += 1;
        bx[0] += p.x * q.x;
        bx[1] += p.y * q.x;
        bx[2] += q.x;
        by[0] += p.x * q.y;
        by[1] += p.y * q.y;
        by[2] += q.y;
    }
    const auto solve = [&](std::array<double, 3> rhs) -> std::optional<std::array<double, 3>> {
        double m[3][4] = {{sxx, sxy, sx, rhs[0]}, {sxy, syy, sy, rhs[1]}, {sx, sy, n, rhs[2]}};
        for (int col = 0; col < 3; ++col) {
            int pivot = col;
            for (int r = col + 1; r < 3; ++r) {
                if (std::abs(m[r][col]) > std::abs(m[pivot][col])) pivot = r;
            }
            if (std::abs(m[pivot][col]) < 1e-9) return std::nullopt;
            if (pivot != col) std::swap(m[pivot], m[col]);
            for (int r = col + 1; r < 3; ++r) {
                const double factor = m[r][col] / m[col][col];
                for (int k = col; k < 4; ++k) m[r][k] -= factor * m[col][k];
            }
        }
        std::array<double, 3> x{};
        for (int r = 2; r >= 0; --r) {
            double v = m[r][3];
            for (int k = r + 1; k < 3; ++k) v -= m[r][k] * x[std::size_t(k)];
            x[std::size_t(r)] = v / m[r][r];
        }
        return x;
    };
    const auto ex = solve(bx);
    if (!ex) return std::nullopt;
    const auto ey = solve(by);
    if (!ey) return std::nullopt;
    return Affine{(*ex)[0], (*ex)[1], (*ex)[2], (*ey)[0], (*ey)[1], (*ey)[2]};
}

namespace {

BubbleSamples sample_blank(const ImageView& blank, PointF bc, double blank_size) {
    const double rb = 0.72 * blank_size * 0.5;
    const auto& samples = disc_samples();
    BubbleSamples values(samples.size(), 255);
    // Coordinates are checked non-negative first, so rounding halves away from zero is floor(v + 0.5).
    for (std::size_t k = 0; k < samples.size(); ++k) {
        const double bx = bc.x + rb * samples[k].v, by = bc.y + rb * samples[k].u;
        if (bx < 0 || by < 0) continue;
        const double rx = std::floor(bx + 0.5), ry = std::floor(by + 0.5);
        if (rx < double(blank.width) && ry < double(blank.height)) {
            values[k] = blank.at(std::uint32_t(rx), std::uint32_t(ry));
        }
    }
    return values;
}

// The 24 grid coordinates −1 … 1 of the sample grid along either axis.
const std::array<double, 24>& grid_coordinates() {
    static const std::array<double, 24> grid = [] {
        std::array<double, 24> out{};
        for (int g = 0; g < 24; ++g) out[std::size_t(g)] = 2.0 * g / 23.0 - 1.0;
        return out;
    }();
    return grid;
}

// The 24 grid coordinates of the samples around `centre` with radius r, each rounded to a pixel:
// -1 for one that is negative or off the image's `size` (such a sample is never dark). Rounding
// halves away from zero is floor(v + 0.5) for a non-negative v, which for the positive v + 0.5 is
// its truncation; and floor(v) < size exactly when v < size, the size being whole. No branches, so
// the loop vectorises; each position is the same product and sum on every processor.
LUMORA_VECTOR_CLONES void rounded_samples(double centre, double r, std::uint32_t size, int* out) {
    const double* grid = grid_coordinates().data();
    const double limit = double(size);
    for (int g = 0; g < 24; ++g) {
        const double position = centre + r * grid[g];
        const double shifted = position + 0.5;
        out[g] = position >= 0 && shifted < limit ? int(shifted) : -1;
    }
}

#ifdef LUMORA_X86_PATHS
// The dark samples of a bubble whose 24 grid columns all lie on a single-byte scan within 64 bytes
// of the first one: each grid row's samples are picked out of that stretch of its scan row by one
// byte permute and compared all at once. Counts exactly what the sample-by-sample loop counts.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) int count_dark_by_permute(const std::uint8_t* blank_values,
                                                                                 const ImageView& scan, const int* xs,
                                                                                 const int* ys) {
    alignas(64) std::uint8_t index[24 + 64] = {};  // room for a 64-byte load at any grid column
    for (int g = 0; g < 24; ++g) index[g] = std::uint8_t(xs[g] - xs[0]);
    const int span = xs[23] - xs[0] + 1;
    const __mmask64 stretch = span >= 64 ? ~__mmask64(0) : (__mmask64(1) << span) - 1;
    const __m512i forty = _mm512_set1_epi8(40);
    int dark = 0;
    for (const GridRow& row : disc_rows()) {
        const int y = ys[row.row];
        if (y < 0) continue;
        const __m512i pixels = _mm512_maskz_loadu_epi8(stretch, scan.row(std::uint32_t(y)) + xs[0]);
        const __mmask64 in_row = (__mmask64(1) << row.count) - 1;
        const __m512i samples = _mm512_maskz_permutexvar_epi8(in_row, _mm512_loadu_si512(index + row.first_column), pixels);
        const __m512i blank = _mm512_maskz_loadu_epi8(in_row, blank_values + row.first_sample);
        // blank − scan ≥ 40, saturating at 0 (a darker blank is never a mark).
        dark += __builtin_popcountll(_mm512_mask_cmpge_epu8_mask(in_row, _mm512_subs_epu8(blank, samples), forty));
    }
    return dark;
}
#endif

}  // namespace

double difference_fill_ratio(const BubbleSamples& blank_values, const ImageView& scan, PointF sc, double scan_size) {
    const double rs = 0.72 * scan_size * 0.5;
    const auto& samples = disc_samples();
    // A sample's x depends only on its grid column and its y only on its grid row: each of the 24
    // of either is rounded once instead of once per sample.
    int xs[24], ys[24];
    rounded_samples(sc.x, rs, scan.width, xs);
    rounded_samples(sc.y, rs, scan.height, ys);
    // Samples come grid row by grid row, each row a contiguous run of grid columns. A blank value
    // below 40 can never be 40 above a scan value, so it needs no test of its own.
    const bool every_column_inside = std::all_of(xs, xs + 24, [](int x) { return x >= 0; });
#ifdef LUMORA_X86_PATHS
    // Columns rise with g (the radius is positive), so the stretch runs from xs[0] to xs[23].
    if (every_column_inside && scan.channels == 1 && xs[0] <= xs[23] && xs[23] - xs[0] < 64 && cpu::has_avx512_byte_permutes()) {
        return double(count_dark_by_permute(blank_values.data(), scan, xs, ys)) / double(samples.size());
    }
#endif
    const std::size_t step = scan.channels;
    int dark = 0;
    for (const GridRow& row : disc_rows()) {
        const int y = ys[row.row];
        if (y < 0) continue;
        const std::uint8_t* scan_row = scan.row(std::uint32_t(y));
        const std::uint8_t* blank = blank_values.data() + row.first_sample;
        const int* x = xs + row.first_column;
        if (every_column_inside) {
            for (int j = 0; j < row.count; ++j) dark += int(blank[j]) - int(scan_row[std::size_t(x[j]) * step]) >= 40;
        } else {
            for (int j = 0; j < row.count; ++j) {
                if (x[j] >= 0) dark += int(blank[j]) - int(scan_row[std::size_t(x[j]) * step]) >= 40;
            }
        }
    }
    return samples.empty() ? 0.0 : double(dark) / double(samples.size());
}

void sample_scan(const ImageView& scan, PointF sc, double scan_size, BubbleSamples& out) {
    const double rs = 0.72 * scan_size * 0.5;
    int xs[24], ys[24];
    rounded_samples(sc.x, rs, scan.width, xs);
    rounded_samples(sc.y, rs, scan.height, ys);
    out.assign(disc_samples().size(), 255);
    for (const GridRow& row : disc_rows()) {
        const int y = ys[row.row];
        if (y < 0) continue;
        const std::uint8_t* scan_row = scan.row(std::uint32_t(y));
        for (int j = 0; j < row.count; ++j) {
            const int x = xs[row.first_column + j];
            if (x >= 0) out[row.first_sample + std::size_t(j)] = scan_row[std::size_t(x) * scan.channels];
        }
    }
}

LatticeSamples sample_lattice(const ImageView& blank, const FieldLattice& lattice) {
    LatticeSamples out;
    for (const auto& column : lattice.columns) {
        out.emplace_back();
        for (const PointF& p : column) out.back().push_back(sample_blank(blank, p, lattice.bubble_size));
    }
    return out;
}

namespace {

double lattice_score(const LatticeColumns& placed, const LatticeSamples& blank_samples,
                     const ImageView& scan, double scan_size, PointF offset) {
    double sum = 0;
    for (std::size_t i = 0; i < placed.size(); ++i) {
        if (placed[i].empty()) continue;
        // The highest and second highest ratio of the column (the second 0 for a single row).
        double top = -1, second = 0;
        for (std::size_t j = 0; j < placed[i].size(); ++j) {
            const PointF p{placed[i][j].x + offset.x, placed[i][j].y + offset.y};
            const double ratio = difference_fill_ratio(blank_samples[i][j], scan, p, scan_size);
            if (ratio > top) {
                if (j > 0) second = top;
                top = ratio;
            } else if (ratio > second) {
                second = ratio;
            }
        }
        sum += top - second;
    }
    return sum / double(placed.empty() ? 1 : placed.size());
}

}  // namespace

double difference_fill_ratio(const ImageView& blank, PointF bc, double blank_size, const ImageView& scan, PointF sc,
                             double scan_size) {
    return difference_fill_ratio(sample_blank(blank, bc, blank_size), scan, sc, scan_size);
}

double lattice_score(const LatticeColumns& placed, const FieldLattice& lattice, const ImageView& blank,
                     const ImageView& scan, double scan_size, PointF offset) {
    return lattice_score(placed, sample_lattice(blank, lattice), scan, scan_size, offset);
}

Affine centroid_snap(const ImageView& scan, const FieldLattice& lattice, const Affine& start, std::uint8_t thr) {
    Affine t = start;
    std::size_t centre_count = 0;
    for (const auto& column : lattice.columns) centre_count += column.size();

    for (int pass = 0; pass < 3; ++pass) {
        const double y_size = lattice.bubble_size * area_scale(t);
        const double limit = 0.6 * y_size;
        const double half = (pass == 0 ? 0.75 : 0.55) * y_size;
        std::vector<PointPair> samples;
        for (const auto& column : lattice.columns) {
            for (const PointF& centre : column) {
                const PointF p = map_point(t, centre);
                const auto x0 = std::int64_t(std::max(p.x - half, 0.0));
                const auto x1 = std::int64_t(std::min(p.x + half, double(scan.width) - 1));
                const auto y0 = std::int64_t(std::max(p.y - half, 0.0));
                const auto y1 = std::int64_t(std::min(p.y + half, double(scan.height) - 1));
                if (x0 >= x1 || y0 >= y1) continue;
                const auto centroid = ink_centroid(scan, x0, x1, y0, y1, thr);
                if (!centroid) continue;
                const PointF c = *centroid;
                if (std::abs(c.x - p.x) <= limit && std::abs(c.y - p.y) <= limit) samples.push_back({p, c});
            }
        }
        if (2 * samples.size() < centre_count) {
            if (pass == 2) return t;
            continue;
        }
        if (pass < 2) {
            std::vector<double> dx, dy;
            for (const auto& [p, c] : samples) {
                dx.push_back(c.x - p.x);
                dy.push_back(c.y - p.y);
            }
            t = then(t, Affine{1, 0, median_of(dx), 0, 1, median_of(dy)});
            continue;
        }
        auto correction = fit_affine(samples);
        if (!correction) return t;
        std::vector<double> residuals;
        for (const auto& [p, c] : samples) {
            const PointF a = map_point(*correction, p);
            residuals.push_back(std::hypot(a.x - c.x, a.y - c.y));
        }
        const double m = median_of(residuals);
        std::vector<PointPair> kept;
        for (std::size_t k = 0; k < samples.size(); ++k) {
            if (residuals[k] <= 2 * m) kept.push_back(samples[k]);
        }
        if (2 * kept.size() >= samples.size()) {
            if (auto refit = fit_affine(kept)) correction = refit;
        }
        double largest_move = 0;
        for (const auto& [p, c] : samples) {
            const PointF a = map_point(*correction, p);
            largest_move = std::max(largest_move, std::hypot(a.x - p.x, a.y - p.y));
        }
        return largest_move <= 1.2 * y_size ? then(t, *correction) : t;
    }
    return t;
}

Box mapped_lattice_box(const FieldLattice& lattice, const Affine& t) {
    double minx = INFINITY, miny = INFINITY, maxx = -INFINITY, maxy = -INFINITY;
    for (const auto& column : lattice.columns) {
        for (const PointF& p : column) {
            minx = std::min(minx, p.x);
            miny = std::min(miny, p.y);
            maxx = std::max(maxx, p.x);
            maxy = std::max(maxy, p.y);
        }
    }
    const double sb = lattice.bubble_size;
    const PointF lo = map_point(t, {minx - sb, miny - sb});
    const PointF hi = map_point(t, {maxx + sb, maxy + sb});
    return Box{std::min(lo.x, hi.x), std::min(lo.y, hi.y), std::max(lo.x, hi.x), std::max(lo.y, hi.y)};
}

double transform_score(const Affine& t, const FieldLattice& lattice, const LatticeSamples& blank_samples,
                       const ImageView& scan) {
    if (lattice.columns.empty()) return 0;
    const Box box = mapped_lattice_box(lattice, t);
    const std::uint8_t thr = ink_threshold(scan, box.x0, box.y0, box.x1, box.y1);
    const Affine snapped = centroid_snap(scan, lattice, t, thr);
    const LatticeColumns mapped = map_lattice(lattice.columns, snapped);
    return lattice_score(mapped, blank_samples, scan, lattice.bubble_size * area_scale(snapped),
                         {0, 0});
}

Placement place_lattice(const ImageView& scan, const LatticeSamples& blank_samples, const FieldLattice& lattice,
                        const Affine& t, bool refine, std::uint8_t thr) {
    const Affine used = refine ? centroid_snap(scan, lattice, t, thr) : t;
    Placement placement{map_lattice(lattice.columns, used), lattice.bubble_size * area_scale(used)};
    const double ss = placement.scan_size;

    double best = lattice_score(placement.columns, blank_samples, scan, ss, {0, 0});
    PointF offset{0, 0};
    const double radius = 0.4 * ss;
    const double first_step = std::max(0.25 * radius, 1.0);
    for (const double step : {first_step, first_step / 2, 1.0}) {
        const PointF directions[8] = {{step, 0},     {-step, 0},   {0, step},     {0, -step},
                                      {step, step}, {step, -step}, {-step, step}, {-step, -step}};
        bool improved = true;
        while (improved) {
            improved = false;
            for (const PointF& d : directions) {
                const PointF candidate{offset.x + d.x, offset.y + d.y};
                if (std::hypot(candidate.x, candidate.y) > radius) continue;
                const double score = lattice_score(placement.columns, blank_samples, scan, ss, candidate);
                if (score > best) {
                    best = score;
                    offset = candidate;
                    improved = true;
                }
            }
        }
    }
    for (auto& column : placement.columns) {
        for (PointF& p : column) p = {p.x + offset.x, p.y + offset.y};
    }
    return placement;
}

}  // namespace lumora::omr
