#include "omr/align.hpp"

#include <algorithm>
#include <cmath>

#include "omr/blobs.hpp"

namespace lumora::omr {
namespace {

constexpr double kMinSearchRadius = 60;    // template units
constexpr double kInlierDistance = 6;      // template units
constexpr double kShiftWindow = 3;         // × search radius
constexpr double kShiftTolerance = 0.4;    // × smallest search radius
constexpr double kConfidenceScale = 10;    // pixels of RMS residual per unit of confidence
constexpr double kSingular = 1e-9;
constexpr double kFillAdvantage = 0.05;
constexpr std::size_t kTripleSupport = 3;  // inliers of a triple that prove nothing beyond the triple

double det3(const double m[3][3]) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// Solves m · (u, v, w) = r by Cramer's rule, given det = det3(m).
void cramer(const double m[3][3], double det, const double r[3], double& u, double& v, double& w) {
    double out[3];
    for (int col = 0; col < 3; ++col) {
        double k[3][3];
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) k[i][j] = j == col ? r[i] : m[i][j];
        }
        out[col] = det3(k) / det;
    }
    u = out[0];
    v = out[1];
    w = out[2];
}

// One alignment attempt's full output, with what the attempt comparison needs.
struct Attempt {
    AlignmentOutput output;
    std::vector<Correspondence> points;
    double mean_fill = 0;
};

double distance(double x0, double y0, double x1, double y1) { return std::hypot(x1 - x0, y1 - y0); }

std::size_t count_inliers(const Affine& t, const std::vector<Correspondence>& points, double limit) {
    std::size_t n = 0;
    for (const auto& p : points) {
        const double x = t.map_x(p.template_point.x, p.template_point.y);
        const double y = t.map_y(p.template_point.x, p.template_point.y);
        if (distance(x, y, p.located.x, p.located.y) <= limit) ++n;
    }
    return n;
}

double search_radius(const Fiducial& f, double s) { return std::max(f.error_zone * s, kMinSearchRadius * s); }

// The error of an attempt that missed fiducial `missed`: its id, and how many of the template's
// marks are found at all (the rest are searched only for this count), so that the operator learns
// whether the page is blank, cut or merely shifted: "could not locate fiducial 'bl' (3 of 4 found)".
std::string missing_fiducial_text(const ImageView& grey, const std::vector<Fiducial>& fiducials, std::size_t missed,
                                  double s, double ox, double oy) {
    std::size_t found = missed;
    for (std::size_t i = missed + 1; i < fiducials.size(); ++i) {
        const auto& f = fiducials[i];
        if (locate_marker(grey, f.x * s + ox, f.y * s + oy, search_radius(f, s))) ++found;
    }
    return "could not locate fiducial '" + fiducials[missed].id + "' (" + std::to_string(found) + " of " +
           std::to_string(fiducials.size()) + " found)";
}

Result<Attempt> attempt_alignment(const ImageView& grey, const std::vector<Fiducial>& fiducials, double s, double ox,
                                  double oy) {
    Attempt attempt;
    double fill_sum = 0;
    for (std::size_t i = 0; i < fiducials.size(); ++i) {
        const auto& f = fiducials[i];
        const auto hit = locate_marker(grey, f.x * s + ox, f.y * s + oy, search_radius(f, s));
        if (!hit) return fail(missing_fiducial_text(grey, fiducials, i, s, ox, oy));
        attempt.points.push_back({{f.x, f.y}, {hit->x, hit->y}});
        attempt.output.fiducials.push_back({f.id, hit->x, hit->y});
        fill_sum += hit->fill;
    }
    attempt.mean_fill = fill_sum / double(fiducials.size());

    std::vector<Correspondence> fit_points = attempt.points;
    const std::size_t n = attempt.points.size();
    if (n >= 4) {
        // Best triple: the exact fit of three marks that most other marks agree with.
        std::size_t best_inliers = 0;
        std::vector<std::size_t> best_set;
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t k = i + 1; k < n; ++k) {
                for (std::size_t l = k + 1; l < n; ++l) {
                    auto exact = fit_affine({attempt.points[i], attempt.points[k], attempt.points[l]});
                    if (!exact) continue;
                    std::vector<std::size_t> inliers;
                    for (std::size_t j = 0; j < n; ++j) {
                        const auto& p = attempt.points[j];
                        const double x = exact->transform.map_x(p.template_point.x, p.template_point.y);
                        const double y = exact->transform.map_y(p.template_point.x, p.template_point.y);
                        if (distance(x, y, p.located.x, p.located.y) <= kInlierDistance * s) inliers.push_back(j);
                    }
                    if (inliers.size() > best_inliers) {
                        best_inliers = inliers.size();
                        best_set = std::move(inliers);
                    }
                }
            }
        }
        // Three marks always fit an affine map exactly, so a triple's own marks are always inliers.
        // Only a triple that some further mark agrees with is trusted alone; otherwise every mark
        // goes into the fit, and a mislocated one shows in the residual and the confidence instead
        // of hiding behind an exact fit of confidence 1.
        if (best_inliers > kTripleSupport) {
            fit_points.clear();
            for (std::size_t j : best_set) fit_points.push_back(attempt.points[j]);
        }
    }
    auto fit = fit_affine(fit_points);
    if (!fit) return Error{fit.error()};
    attempt.output.transform = fit->transform;
    attempt.output.confidence = fit->confidence;
    return attempt;
}

// The common offset of a sheet fed off its place: the largest cluster of candidate-mark offsets
// that agree across fiducials, or (0, 0) when no three agree.
Point shift_consensus(const ImageView& grey, const std::vector<Fiducial>& fiducials, double s) {
    std::vector<std::vector<Point>> candidates(fiducials.size());
    double tolerance = 0;
    bool first = true;
    for (std::size_t i = 0; i < fiducials.size(); ++i) {
        const Fiducial& f = fiducials[i];
        const double m = search_radius(f, s);
        const double px = f.x * s, py = f.y * s;
        for (const Blob& b : find_dark_blobs(grey, px, py, kShiftWindow * m, kShiftWindow * m)) {
            if (is_marker(b)) candidates[i].push_back({b.x - px, b.y - py});
        }
        const double t = kShiftTolerance * m;
        if (first || t < tolerance) tolerance = t;
        first = false;
    }
    std::size_t best_size = 0;
    Point best_mean{0, 0};
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        for (const Point& w : candidates[i]) {
            double sum_x = w.x, sum_y = w.y;
            std::size_t size = 1;
            for (std::size_t j = 0; j < candidates.size(); ++j) {
                if (j == i || candidates[j].empty()) continue;
                const Point* nearest = nullptr;
                double nearest_d = 0;
                for (const Point& c : candidates[j]) {
                    const double d = distance(c.x, c.y, w.x, w.y);
                    if (!nearest || d < nearest_d) {
                        nearest = &c;
                        nearest_d = d;
                    }
                }
                if (nearest_d <= tolerance) {
                    sum_x += nearest->x;
                    sum_y += nearest->y;
                    ++size;
                }
            }
            const Point mean{sum_x / double(size), sum_y / double(size)};
            if (size > best_size ||
                (size == best_size && std::hypot(mean.x, mean.y) < std::hypot(best_mean.x, best_mean.y))) {
                best_size = size;
                best_mean = mean;
            }
        }
    }
    return best_size > 2 ? best_mean : Point{0, 0};
}

}  // namespace

Result<AffineFit> fit_affine(const std::vector<Correspondence>& points) {
    if (points.size() < 3) return fail("need at least 3 point correspondences");
    double sxx = 0, sxy = 0, sx = 0, syy = 0, sy = 0;
    double rx[3] = {0, 0, 0}, ry[3] = {0, 0, 0};
    for (const auto& p : points) {
        const double x = p.template_point.x, y = p.template_point.y;
        sxx += x * x;
        sxy += x * y;
        sx += x;
        syy += y * y;
        sy += y;
        rx[0] += p.located.x * x;
        rx[1] += p.located.x * y;
        rx[2] += p.located.x;
        ry[0] += p.located.y * x;
        ry[1] += p.located.y * y;
        ry[2] += p.located.y;
    }
    const double n = double(points.size());
    const double m[3][3] = {{sxx, sxy, sx}, {sxy, syy, sy}, {sx, sy, n}};
    const double det = det3(m);
    if (std::abs(det) < kSingular || !std::isfinite(det)) return fail("singular system while solving affine transform");
    AffineFit fit;
    Affine& t = fit.transform;
    cramer(m, det, rx, t.a, t.b, t.c);
    cramer(m, det, ry, t.d, t.e, t.f);
    double squares = 0;
    for (const auto& p : points) {
        const double ex = t.map_x(p.template_point.x, p.template_point.y) - p.located.x;
        const double ey = t.map_y(p.template_point.x, p.template_point.y) - p.located.y;
        squares += ex * ex + ey * ey;
    }
    const double rms = std::sqrt(squares / n);
    fit.confidence = std::clamp(1.0 - rms / kConfidenceScale, 0.0, 1.0);
    return fit;
}

Result<AlignmentOutput> align_page(const ImageView& grey, const Template& tmpl) {
    if (tmpl.fiducials.size() < 3) return fail("template needs at least 3 fiducials to align");
    const double s = double(grey.width) / tmpl.page_width;
    const double inlier_limit = kInlierDistance * s;

    auto a = attempt_alignment(grey, tmpl.fiducials, s, 0, 0);
    std::size_t a_inliers = 0;
    if (a) a_inliers = count_inliers(a->output.transform, a->points, inlier_limit);

    // Attempt B could only win on marker fill: when every mark of A is an inlier and A's mean fill is
    // within the fill advantage of 1 (the most a fill can be), no B can be accepted, and the shift
    // consensus, the costliest step, is skipped without changing the result.
    if (a && a_inliers == tmpl.fiducials.size() && a->mean_fill + kFillAdvantage >= 1.0) return std::move(a->output);

    const Point shift = shift_consensus(grey, tmpl.fiducials, s);
    if (shift.x != 0 || shift.y != 0) {
        auto b = attempt_alignment(grey, tmpl.fiducials, s, shift.x, shift.y);
        if (b) {
            const std::size_t b_inliers = count_inliers(b->output.transform, b->points, inlier_limit);
            const bool enough = b_inliers > tmpl.fiducials.size() / 2;
            const bool better = !a || b_inliers > a_inliers ||
                                (b_inliers == a_inliers && b->mean_fill > a->mean_fill + kFillAdvantage);
            if (enough && better) return std::move(b->output);
        }
    }
    if (!a) return Error{a.error()};
    return std::move(a->output);
}

}  // namespace lumora::omr
