#include "omr/align/align.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include "omr/align/mark_fit.hpp"
#include "omr/align/printed_lattice.hpp"
#include "omr/image/quarter_turn.hpp"

namespace lumora::omr {
namespace {

constexpr double kConfidenceScale = 10;    // pixels of RMS residual per unit of confidence
constexpr double kSingular = 1e-9;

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

// Confidence held for an alignment that left a mark out: lowered, and kept above the trusted level
// only when the printed bubble grids confirm it.
constexpr double kDroppedMarkConfidence = 0.85;
constexpr double kUnconfirmedConfidence = 0.6;
// Confidence held for a sheet whose orientation two turns explain alike (it is never guessed).
constexpr double kDoubtfulConfidence = 0.5;
// Printed-grid support: from this share of bubbles the grids confirm an alignment; below this share
// they say nothing; another turn is as likely unless its support is below this share of the best.
constexpr double kConfirmedSupport = 0.5;
constexpr double kVisibleSupport = 0.08;
constexpr double kRivalShare = 0.5;
// Mean fill (less distortion) from which the marks of a complete fit are taken as printed marks
// without a wider search.
constexpr double kSolidMarks = 0.6;
// A template is square enough that its page says nothing about sideways feeding.
constexpr double kSquareAspect = 0.05;  // |log(height / width)|

// One way the page may lie: its turn, the fit, and how well the printed grids agree.
struct Hypothesis {
    int turns = 0;
    MarkFit fit;
    const MarkSearch* search = nullptr;
    std::optional<double> support;
    bool complete = false;  // every fiducial agrees
};

// Turns k (1..3) under which the template's fiducials land on one another about the page centre: a
// page turned so lies with its marks where the upright one has them.
std::vector<int> symmetric_turns(const Template& t) {
    std::vector<int> turns;
    const double cx = t.page_width / 2, cy = t.page_height / 2;
    double tolerance = INFINITY;
    for (const auto& f : t.fiducials) tolerance = std::min(tolerance, 0.5 * std::max(f.error_zone, 60.0));
    for (int k = 1; k <= 3; ++k) {
        bool all = true;
        for (const auto& f : t.fiducials) {
            const double dx = f.x - cx, dy = f.y - cy;
            // Turned clockwise about the centre by k quarter turns.
            const double x = k == 1 ? cx - dy : k == 2 ? cx - dx : cx + dy;
            const double y = k == 1 ? cy + dx : k == 2 ? cy - dy : cy - dx;
            const bool lands = std::any_of(t.fiducials.begin(), t.fiducials.end(),
                                           [&](const Fiducial& g) { return std::hypot(g.x - x, g.y - y) <= tolerance; });
            all = all && lands;
        }
        if (all) turns.push_back(k);
    }
    return turns;
}

// The template turned clockwise by k quarter turns about its centre, as a map of template units.
Affine template_turn(const Template& t, int k) {
    const double cx = t.page_width / 2, cy = t.page_height / 2;
    switch (k) {
        case 1: return Affine{0, -1, cx + cy, 1, 0, cy - cx};
        case 2: return Affine{-1, 0, 2 * cx, 0, -1, 2 * cy};
        case 3: return Affine{0, 1, cx - cy, -1, 0, cx + cy};
        default: return Affine{};
    }
}

// The turns worth trying, likeliest first: those whose page shape matches the image (all four for
// a square template).
std::vector<int> turns_to_try(const ImageView& grey, const Template& t) {
    const double template_aspect = std::log(t.page_height / t.page_width);
    if (!std::isfinite(template_aspect) || std::abs(template_aspect) < kSquareAspect) return {0, 2, 1, 3};
    const double image_aspect = std::log(double(grey.height) / double(grey.width));
    const bool upright_shape = std::abs(image_aspect - template_aspect) <= std::abs(image_aspect + template_aspect);
    return upright_shape ? std::vector<int>{0, 2} : std::vector<int>{1, 3};
}

bool better(const Hypothesis& a, const Hypothesis& b) {
    const double sa = a.support.value_or(-1), sb = b.support.value_or(-1);
    if (sa != sb) return sa > sb;
    return a.fit.agreeing > b.fit.agreeing;  // on a tie the earlier (likelier) turn stays
}

struct Decision {
    const Hypothesis* best = nullptr;
    bool doubtful = false;   // another turn is as likely
    bool confirmed = false;  // the printed grids confirm the best
};

Decision decide(const std::vector<Hypothesis>& hypotheses) {
    Decision d;
    for (const auto& h : hypotheses) {
        if (!d.best || better(h, *d.best)) d.best = &h;
    }
    if (!d.best) return d;
    // A template without bubbles to judge by reads nothing that the turn could change.
    if (!d.best->support) {
        d.confirmed = true;
        return d;
    }
    const double best_support = d.best->support.value_or(0);
    const bool visible = d.best->support && best_support >= kVisibleSupport;
    d.confirmed = best_support >= kConfirmedSupport;
    for (const auto& h : hypotheses) {
        if (h.turns == d.best->turns) continue;
        if (visible) {
            if (h.support && *h.support >= kRivalShare * best_support) d.doubtful = true;
        } else if (h.fit.agreeing >= d.best->fit.agreeing) {
            // Nothing printed to tell them apart: the marks fit either way.
            d.doubtful = true;
        }
    }
    return d;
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
    if (tmpl.fiducials.size() < 3) return fail(ErrorKind::AlignmentFailed, "template needs at least 3 fiducials to align");
    const std::size_t n = tmpl.fiducials.size();
    const std::vector<int> turns = turns_to_try(grey, tmpl);
    const std::vector<int> symmetric = symmetric_turns(tmpl);
    std::vector<std::unique_ptr<MarkSearch>> searches;  // kept: hypotheses point into them
    std::vector<Hypothesis> hypotheses;
    std::optional<std::string> first_missing;
    bool look_around = false;     // judge the grids with the search around their place
    std::size_t marks_found = 0;  // fiducials with a mark-shaped blob in the wide search (error text)

    // The marks for one turn: the usual search first, a wide one when it leaves marks out.
    const auto try_turn = [&](int turn) {
        std::optional<MarkFit> fit;
        for (const bool wide : {false, true}) {
            auto search = std::make_unique<MarkSearch>(search_marks(grey, tmpl, turn, wide));
            if (wide && !first_missing) {
                for (std::size_t j = 0; j < n; ++j) {
                    if (search->candidates[j].empty()) {
                        if (!first_missing) first_missing = tmpl.fiducials[j].id;
                    } else {
                        ++marks_found;
                    }
                }
                if (!first_missing) first_missing = tmpl.fiducials.front().id;
            }
            auto found = best_mark_fit(tmpl, *search);
            if (found && (!fit || better_fit(*found, *fit))) {
                fit = std::move(found);
                searches.push_back(std::move(search));
            }
            // Marks all found and solid: no wider look needed. Outlines that happen to fit (a page's
            // bubbles and boxes lie in lattices) are checked against what a wider search finds.
            if (fit && fit->agreeing == n && fit->quality >= kSolidMarks) break;
        }
        if (!fit) return;
        const MarkSearch* search = searches.back().get();
        const auto add = [&](int t, MarkFit f) {
            Hypothesis h;
            h.turns = normal_turns(t);
            h.complete = f.agreeing == n;
            h.support = printed_lattice_support(grey, tmpl, f.transform, look_around);
            h.fit = std::move(f);
            h.search = search;
            hypotheses.push_back(std::move(h));
        };
        const Affine direct = fit->transform;
        add(turn, std::move(*fit));
        // The same marks under the template turned about its centre, where its marks land on each
        // other: the page may lie that way just as well.
        for (const int k : symmetric) {
            if (std::find(turns.begin(), turns.end(), normal_turns(turn + k)) == turns.end()) continue;
            add(turn + k, marks_under(tmpl, *search, compose(direct, template_turn(tmpl, k))));
        }
    };

    // Likeliest turn first; the others only when it is not settled by then.
    try_turn(turns.front());
    Decision decision = decide(hypotheses);
    const bool settled = decision.best && decision.best->complete && decision.confirmed && !decision.doubtful;
    if (!settled) {
        // Not settled at a glance: every way the page may lie is judged more closely, grids printed
        // a little off their place included.
        for (auto& h : hypotheses) h.support = printed_lattice_support(grey, tmpl, h.fit.transform, true);
        look_around = true;
        for (std::size_t i = 1; i < turns.size(); ++i) {
            const bool covered = std::any_of(hypotheses.begin(), hypotheses.end(), [&](const Hypothesis& h) {
                return h.turns == turns[i] && h.complete;
            });
            if (!covered) try_turn(turns[i]);
        }
        decision = decide(hypotheses);
    }
    if (!decision.best) {
        // The operator learns whether the page is blank, cut or merely shifted:
        // "could not locate fiducial 'bl' (2 of 4 found)".
        return Error("could not locate fiducial '" + first_missing.value_or(tmpl.fiducials.front().id) + "' (" +
                         std::to_string(marks_found) + " of " + std::to_string(n) + " found)",
                     ErrorKind::AlignmentFailed, MarksFound{marks_found, n});
    }

    const Hypothesis& best = *decision.best;
    std::vector<Correspondence> points;
    for (std::size_t j = 0; j < n; ++j) {
        if (best.fit.marks[j]) points.push_back({{tmpl.fiducials[j].x, tmpl.fiducials[j].y}, *best.fit.marks[j]});
    }
    auto fit = fit_affine(points);
    if (!fit) return fail(ErrorKind::AlignmentFailed, fit.error());

    AlignmentOutput out;
    out.transform = fit->transform;
    out.confidence = fit->confidence;
    out.quarter_turns = best.turns;
    out.orientation_doubtful = decision.doubtful;
    // The marks the fit rests on, in template order. A mark left out (not found, or found off its
    // place) is not listed: the list's length tells the operator how many marks were found, and
    // the id missing from it names the one dropped.
    for (std::size_t j = 0; j < n; ++j) {
        const Fiducial& f = tmpl.fiducials[j];
        if (best.fit.marks[j]) {
            out.fiducials.push_back({f.id, best.fit.marks[j]->x, best.fit.marks[j]->y});
        } else {
            out.dropped.push_back(f.id);
        }
    }
    if (!out.dropped.empty()) {
        out.confidence = std::min(out.confidence, decision.confirmed ? kDroppedMarkConfidence : kUnconfirmedConfidence);
    }
    if (decision.doubtful) out.confidence = std::min(out.confidence, kDoubtfulConfidence);
    return out;
}

}  // namespace lumora::omr
