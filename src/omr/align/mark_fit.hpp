// The fiducial marks of a template on a page that lies in a given quarter turn: the marker-shaped
// blobs around where each mark should be, and the affine fit that most of them agree on. Three
// marks always fit an affine map exactly, so a fit is only taken when it is one a scanner can make
// (a near-rotation and scale of the page: skew, fit-to-page printing, feed stretch), and among such
// fits the one most marks agree with wins.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "omr/image/image.hpp"
#include "omr/records.hpp"
#include "omr/template.hpp"

namespace lumora::omr {

struct MarkCandidate {
    Point at;          // blob centre, page-image pixels
    double fill = 0;   // marker fill
    std::uint32_t area = 0;
};

struct MarkSearch {
    int quarter_turns = 0;
    double scale = 0;                  // page pixels per template unit, for this turn
    double inlier_distance = 0;        // pixels
    std::vector<Point> expected;       // where each fiducial should lie, page pixels
    std::vector<double> radius;        // search radius around it, pixels
    std::vector<std::vector<MarkCandidate>> candidates;  // per fiducial, nearest first
};

struct MarkFit {
    Affine transform;                       // template units → page pixels
    std::vector<std::optional<Point>> marks;  // per fiducial: the mark that agrees with the fit
    std::size_t agreeing = 0;               // marks that agree
    double distortion = 0;                  // how far from a rotation and scale (0 is none)
    double quality = 0;                     // mean fill of the agreeing marks less the distortion
};

// More marks agree with `a`, or as many and they are more like marks (solid, undistorted).
bool better_fit(const MarkFit& a, const MarkFit& b);

// Where template point `p` lies once the template is turned clockwise by `quarter_turns` (in the
// turned template's own frame: its width is the page height for an odd count).
Point turn_template_point(const Template& tmpl, Point p, int quarter_turns);

// Marker-shaped blobs (sides scaled by the page's resolution, not cut by the window's edge) around
// the expected place of every fiducial. `wide` grows the search for large skew, print scale and
// feed offsets.
MarkSearch search_marks(const ImageView& grey, const Template& tmpl, int quarter_turns, bool wide);

// The plausible fit that most fiducials agree with (ties: the least distorted); none when no three
// marks give a plausible fit.
std::optional<MarkFit> best_mark_fit(const Template& tmpl, const MarkSearch& search);

// The marks of the search (any fiducial's candidates) that lie where `t` puts each fiducial.
MarkFit marks_under(const Template& tmpl, const MarkSearch& search, const Affine& t);

// How far the linear part of `t` is from a rotation and uniform scale, or none when `t` is nothing a
// scanner does to a sheet lying in `quarter_turns` at `scale`: mirrored, scaled outside 0.8–1.2,
// turned more than 15° off, stretched more than 6 % or sheared more than 5 %.
std::optional<double> scan_distortion(const Affine& t, double scale, int quarter_turns);

}  // namespace lumora::omr
