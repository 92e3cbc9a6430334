// Alignment of a page image to a template: find each fiducial mark, fit the affine transform from
// template units to page pixels, and say how well the marks agree. A sheet fed with a large offset
// is found again by a shift consensus over candidate marks around every fiducial.
#pragma once

#include <vector>

#include "omr/image.hpp"
#include "omr/records.hpp"
#include "omr/result.hpp"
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
    std::vector<LocatedFiducial> fiducials;  // one per template fiducial, in template order
    Affine transform;
    double confidence = 0;
};

// Aligns a grey page with the template's fiducials. Errors: "template needs at least 3 fiducials to
// align", "could not locate fiducial '<id>'", and the fit errors above.
Result<AlignmentOutput> align_page(const ImageView& grey, const Template& tmpl);

}  // namespace lumora::omr
