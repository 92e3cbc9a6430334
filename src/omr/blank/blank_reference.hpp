// A blank page of a sheet format prepared once for reading: its grey image, its alignment to the
// template, the fitted bubble lattice of every digit-grid field and the descriptors that register
// scans against it. Immutable once built; readers share it through counted handles.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "omr/blank/blank_scales.hpp"
#include "omr/blank/brief.hpp"
#include "omr/image/image.hpp"
#include "omr/blank/lattice.hpp"
#include "omr/blank/placement.hpp"
#include "omr/records.hpp"
#include "omr/template.hpp"

namespace lumora::omr {

struct BlankReference {
    Image grey;                              // the blank at its decoded resolution, never rescaled
    std::vector<FieldLattice> lattices;      // one per digit-grid field, in template order
    std::vector<LatticeSamples> samples;     // the blank's bubble samples of each lattice, in the same order
    std::vector<Descriptor> descriptors;     // BRIEF descriptors of the blank's keypoints
    std::vector<TestPair> test_pairs;        // the pairs the descriptors were computed with
    Affine transform;                        // template units → blank pixels
    // The descriptors at the scales of lower-resolution scans, made as sheets need them. Derived
    // from the image and the test pairs alone, so copies of a reference may share them.
    std::shared_ptr<const BlankScales> scales = std::make_shared<const BlankScales>();
};

// The grey image of a blank page file: a PDF (its first page's image) or an image file whose format
// is recognised from its content. Errors: "failed to read {path}: {why}", the page-image errors of
// PDFs, "{path} is neither a PDF nor a readable image: {why}".
Result<Image> load_blank_page(const std::string& path);

// Everything after loading and aligning the blank: the field lattices (a field that cannot be fitted
// fails with "could not fit lattice for field {id}"), keypoints, test pairs and descriptors (a
// descriptor failure gives "brief on blank: {error}").
Result<BlankReference> prepare_blank_reference(Image grey, const Affine& transform, const Template& tmpl);

}  // namespace lumora::omr
