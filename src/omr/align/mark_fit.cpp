#include "omr/align/mark_fit.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "omr/align/align.hpp"
#include "omr/align/blobs.hpp"

namespace lumora::omr {
namespace {

constexpr double kMinSearchRadius = 60;    // template units
constexpr double kInlierDistance = 6;      // template units
constexpr double kMinInlierPixels = 3;     // a coarse page still gets this much room
constexpr double kMarkerSide = 15;         // pixels, at the template's own resolution or finer
constexpr double kSmallestMarkerSide = 5;  // pixels: below this nothing is told from a dot
// A wide search reaches three radii out (a feed offset), and further for marks far from the page
// centre: 10° of skew moves a mark by 0.17 of its distance from the centre, a 90 % print by 0.1.
constexpr double kWideRadii = 3;
constexpr double kWidePerDistance = 0.2;
constexpr double kMarkAreaRatio = 2;       // the marks of one fit differ in area at most this much
// What a scan does to a sheet: a near-rotation and scale.
constexpr double kMinScale = 0.8, kMaxScale = 1.2;
constexpr double kMaxStretch = 0.06, kMaxShear = 0.05;
constexpr double kMaxTurnDegrees = 15;
// Among fits that as many marks agree with: solid marks before outlines, then the least distorted.
constexpr double kDistortionWeight = 2;

double distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

std::size_t candidates_per_mark(std::size_t fiducials, bool wide) {
    if (fiducials <= 4) return wide ? 12 : 8;
    return fiducials <= 8 ? 4 : 2;
}

}  // namespace

bool better_fit(const MarkFit& a, const MarkFit& b) {
    if (a.agreeing != b.agreeing) return a.agreeing > b.agreeing;
    return a.quality > b.quality;
}

Point turn_template_point(const Template& t, Point p, int quarter_turns) {
    switch (((quarter_turns % 4) + 4) % 4) {
        case 1: return {t.page_height - p.y, p.x};
        case 2: return {t.page_width - p.x, t.page_height - p.y};
        case 3: return {p.y, t.page_width - p.x};
        default: return p;
    }
}

MarkSearch search_marks(const ImageView& grey, const Template& tmpl, int quarter_turns, bool wide) {
    MarkSearch search;
    search.quarter_turns = ((quarter_turns % 4) + 4) % 4;
    const double turned_width = search.quarter_turns % 2 == 1 ? tmpl.page_height : tmpl.page_width;
    const double s = double(grey.width) / turned_width;
    search.scale = s;
    search.inlier_distance = std::max(kInlierDistance * s, kMinInlierPixels);
    const double min_side = std::max(kSmallestMarkerSide, kMarkerSide * std::min(s, 1.0));
    const Point centre{grey.width / 2.0, grey.height / 2.0};
    const std::size_t keep = candidates_per_mark(tmpl.fiducials.size(), wide);
    std::vector<Blob> blobs;
    for (const auto& f : tmpl.fiducials) {
        const Point turned = turn_template_point(tmpl, {f.x, f.y}, search.quarter_turns);
        const Point expected{turned.x * s, turned.y * s};
        const double base = std::max(f.error_zone * s, kMinSearchRadius * s);
        const double r = wide ? std::max(kWideRadii * base, base + kWidePerDistance * distance(expected, centre)) : base;
        search.expected.push_back(expected);
        search.radius.push_back(r);
        find_dark_blobs(grey, expected.x, expected.y, r, r, blobs);
        const BlobWindow window = blob_window(grey, expected.x, expected.y, r, r);
        std::vector<MarkCandidate> found;
        for (const Blob& b : blobs) {
            if (is_marker(b, min_side) && !window.touches_edge(b)) found.push_back({{b.x, b.y}, marker_fill(b), b.area});
        }
        // Nearest first, a solid blob (what corner marks mostly are) counting as up to three times
        // nearer than an outline (a bubble, a box): a wide window holds many outlines.
        const auto rank = [&](const MarkCandidate& c) { return distance(c.at, expected) * (1.5 - std::min(c.fill, 1.0)); };
        std::stable_sort(found.begin(), found.end(),
                         [&](const MarkCandidate& a, const MarkCandidate& b) { return rank(a) < rank(b); });
        if (found.size() > keep) found.resize(keep);
        search.candidates.push_back(std::move(found));
    }
    return search;
}

std::optional<double> scan_distortion(const Affine& t, double scale, int quarter_turns) {
    if (!(scale > 0)) return std::nullopt;
    const double ux = t.a, uy = t.d, vx = t.b, vy = t.e;  // images of the template's x and y axes
    const double su = std::hypot(ux, uy) / scale, sv = std::hypot(vx, vy) / scale;
    if (!(su >= kMinScale && su <= kMaxScale && sv >= kMinScale && sv <= kMaxScale)) return std::nullopt;
    if (!(ux * vy - uy * vx > 0)) return std::nullopt;  // mirrored (or degenerate)
    const double stretch = std::abs(su / sv - 1);
    const double shear = std::abs(ux * vx + uy * vy) / (std::hypot(ux, uy) * std::hypot(vx, vy));
    if (stretch > kMaxStretch || shear > kMaxShear) return std::nullopt;
    double turn = std::atan2(uy, ux) - quarter_turns * std::numbers::pi / 2;
    turn = std::remainder(turn, 2 * std::numbers::pi);
    if (std::abs(turn) > kMaxTurnDegrees * std::numbers::pi / 180) return std::nullopt;
    return stretch + shear;
}

MarkFit marks_under(const Template& tmpl, const MarkSearch& search, const Affine& t) {
    MarkFit fit;
    fit.transform = t;
    for (const auto& f : tmpl.fiducials) {
        const Point p{t.map_x(f.x, f.y), t.map_y(f.x, f.y)};
        std::optional<Point> nearest;
        double nearest_d = search.inlier_distance;
        for (const auto& list : search.candidates) {
            for (const auto& c : list) {
                const double d = distance(c.at, p);
                if (d <= nearest_d) {
                    nearest = c.at;
                    nearest_d = d;
                }
            }
        }
        fit.agreeing += nearest.has_value();
        fit.marks.push_back(nearest);
    }
    return fit;
}

std::optional<MarkFit> best_mark_fit(const Template& tmpl, const MarkSearch& search) {
    const auto& fids = tmpl.fiducials;
    const std::size_t n = fids.size();
    std::optional<MarkFit> best;
    const auto consider = [&](std::size_t i, std::size_t k, std::size_t l, const MarkCandidate& ci,
                              const MarkCandidate& ck, const MarkCandidate& cl) {
        const double small = std::min({ci.area, ck.area, cl.area}), large = std::max({ci.area, ck.area, cl.area});
        if (large > kMarkAreaRatio * small) return;
        // Another mark agrees only when it is of the triple's size too: a page's outlines (bubbles,
        // boxes, dashes) lie in lattices, and any four of them may happen to fit a scan.
        const double area_low = large / kMarkAreaRatio, area_high = small * kMarkAreaRatio;
        auto exact = fit_affine({{{fids[i].x, fids[i].y}, ci.at}, {{fids[k].x, fids[k].y}, ck.at},
                                 {{fids[l].x, fids[l].y}, cl.at}});
        if (!exact) return;
        const auto distortion = scan_distortion(exact->transform, search.scale, search.quarter_turns);
        if (!distortion) return;
        // The fiducials that agree: each one's own candidate nearest to where the fit puts it.
        MarkFit fit;
        fit.transform = exact->transform;
        fit.distortion = *distortion;
        double fill = 0;
        for (std::size_t j = 0; j < n; ++j) {
            const Point p{exact->transform.map_x(fids[j].x, fids[j].y), exact->transform.map_y(fids[j].x, fids[j].y)};
            std::optional<Point> nearest;
            double nearest_d = search.inlier_distance, nearest_fill = 0;
            for (const auto& c : search.candidates[j]) {
                const double d = distance(c.at, p);
                if (d <= nearest_d && c.area >= area_low && c.area <= area_high) {
                    nearest = c.at;
                    nearest_d = d;
                    nearest_fill = std::min(c.fill, 1.0);
                }
            }
            if (nearest) fill += nearest_fill;
            fit.agreeing += nearest.has_value();
            fit.marks.push_back(nearest);
        }
        fit.quality = fill / double(fit.agreeing) - kDistortionWeight * fit.distortion;
        if (!best || better_fit(fit, *best)) best = std::move(fit);
    };
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t k = i + 1; k < n; ++k) {
            for (std::size_t l = k + 1; l < n; ++l) {
                for (const auto& ci : search.candidates[i]) {
                    for (const auto& ck : search.candidates[k]) {
                        for (const auto& cl : search.candidates[l]) consider(i, k, l, ci, ck, cl);
                    }
                }
            }
        }
    }
    if (!best) return std::nullopt;
    // The least-squares fit of every agreeing mark, kept when it is still plausible.
    std::vector<Correspondence> points;
    for (std::size_t j = 0; j < n; ++j) {
        if (best->marks[j]) points.push_back({{fids[j].x, fids[j].y}, *best->marks[j]});
    }
    if (auto all = fit_affine(points)) {
        if (auto d = scan_distortion(all->transform, search.scale, search.quarter_turns)) {
            best->transform = all->transform;
            best->distortion = *d;
        }
    }
    return best;
}

}  // namespace lumora::omr
