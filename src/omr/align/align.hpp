// Alignment of a page image to a template: find the fiducial marks, fit the affine transform from
// template units to page pixels, and say how well the marks agree. The sheet may lie in any quarter
// turn, skewed, printed smaller than designed (fit to page), stretched by the feed or fed off its
// place; the marks that agree on a plausible fit decide, one lost or mislocated mark is left out,
// and the printed bubble grids confirm the orientation when the marks alone cannot.
#pragma once

#include <vector>

#include "base/result.hpp"
#include "omr/image/image.hpp"
#include "omr/records.hpp"
#include "omr/template.hpp"

namespace lumora::omr {

// One template fiducial and where it was found.
struct Correspondence {
    Point template_point;
    Point located;  // page-image pixels
};

struct AffineFit {
    Affine transform;
    double confidence = 0;  // 1 − RMS / 10 pixels, clamped to [0, 1]
};

// Least-squares affine fit of three or more correspondences (Cramer's rule on the normal equations).
// Errors: "need at least 3 point correspondences", "singular system while solving affine transform".
Result<AffineFit> fit_affine(const std::vector<Correspondence>& points);

struct AlignmentOutput {
    // The marks the fit rests on, in template order; a mark left out of the fit is not listed.
    std::vector<LocatedFiducial> fiducials;
    Affine transform;        // template units → pixels of the page as scanned (turn included)
    double confidence = 0;
    int quarter_turns = 0;   // the sheet lies turned clockwise by this many quarter turns
    std::vector<std::string> dropped;  // ids of the marks left out of the fit
    bool orientation_doubtful = false; // two orientations fit alike: the confidence is held low
};

// Aligns a grey page with the template's fiducials. Errors: "template needs at least 3 fiducials to
// align", "could not locate fiducial '<id>'", and the fit errors above.
Result<AlignmentOutput> align_page(const ImageView& grey, const Template& tmpl);

}  // namespace lumora::omr
