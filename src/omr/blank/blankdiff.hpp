// The blank-difference reader: reads a digit-grid field by comparing the scan with the blank page of
// its sheet format, so that ink printed on the blank (labels inside bubbles, frames) does not count.
//
// Register the scan to the blank (descriptor matches, or the two fiducial alignments), place the
// field's blank lattice on the scan, measure every bubble against the blank and decide each column.
#pragma once

#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "omr/blank/blank_reference.hpp"
#include "omr/blank/brief.hpp"
#include "omr/image/image.hpp"
#include "omr/read/read.hpp"
#include "omr/records.hpp"
#include "omr/template.hpp"

namespace lumora::omr {

struct KeypointMatch {
    PointF blank;
    PointF scan;
};

// What the reader needs of a scan page, independent of the field: the working scan, its descriptors
// and their matches with the blank's. Computed once per page and shared by its fields. A scan of
// higher resolution than the blank is brought down to the blank's scale; any other is measured at
// its own resolution (the transforms then map blank pixels onto its pixels at its scale).
class BlankdiffPage {
public:
    BlankdiffPage(const ImageView& scan_grey, const Affine& scan_transform, const BlankReference& reference);
    BlankdiffPage(const BlankdiffPage&) = delete;
    BlankdiffPage& operator=(const BlankdiffPage&) = delete;

    const ImageView& working() const { return working_; }
    double rescale() const { return rescale_; }                    // r: blank scale / scan scale
    double scan_to_working() const { return scan_to_working_; }    // working pixels per scan pixel
    double blank_to_working() const { return blank_to_working_; }  // about: working pixels per blank pixel
    bool descriptors_ok() const { return descriptors_ok_; }
    const std::vector<KeypointMatch>& matches() const { return matches_; }
    // estimate_transform of this page's matches with `tolerance`: fields with the same bubble size
    // ask for the same one, so each is worked out once. Not safe to share between threads.
    std::optional<Affine> estimate(double tolerance) const;

private:
    mutable std::vector<std::pair<double, std::optional<Affine>>> estimates_;
    Image owned_;
    ImageView working_;
    double rescale_ = 1;
    double scan_to_working_ = 1;
    double blank_to_working_ = 1;
    bool descriptors_ok_ = false;
    std::vector<KeypointMatch> matches_;
};

// Blank descriptors matched to their nearest scan descriptor: accepted when the distance is below
// 73 and at most 0.8 times the second nearest. Blank order.
std::vector<KeypointMatch> match_descriptors(const std::vector<Descriptor>& blank, const std::vector<Descriptor>& scan);

// Blank pixels → scan pixels through the two fiducial alignments, scaled by r to the working scan;
// none when the blank's alignment is singular.
std::optional<Affine> prior_transform(const Affine& blank_transform, const Affine& scan_transform, double rescale);

// A transform fitted to the matches by 600 seeded sampling rounds and a least-squares refit of the
// inliers within `tolerance`; none with fewer than 25 matches or 25 inliers.
std::optional<Affine> estimate_transform(const std::vector<KeypointMatch>& matches, double tolerance);

// One column's decision from its difference fill ratios (row order).
struct BlankdiffColumn {
    ColumnReading reading;  // bubbles are left for the caller to fill
    std::string character = "_";  // the label's first character (a whole UTF-8 sequence)
    bool flagged = true;
    double confidence = 0;
    ColumnCall call = ColumnCall::Blank;
};
BlankdiffColumn decide_blankdiff_column(const std::vector<double>& fills, const DigitGridField& field);

// The levels a field's bubbles are measured with, from the page itself: the scan's paper is
// brought to the blank's (a darker scan, or uneven lighting, is not ink), and a sample is dark when
// it is darker than the blank by `dark_difference`: 0.6 × the field's typical mark darkness (the
// median over columns of each column's darkest bubble, as a mean difference), kept within 40..100.
// So a pencil mark counts on any page, while an erased mark, or a label's blurred edge, lighter than
// the marks of the same sheet does not.
struct DifferenceLevels {
    double gain = 1;             // scan values × gain bring its paper to the blank's (1..1.6)
    double dark_difference = 40;
};
DifferenceLevels difference_levels(const std::vector<std::vector<BubbleSamples>>& blank,
                                   const std::vector<std::vector<BubbleSamples>>& scan);
// Share of a bubble's samples darker than the blank by the levels' difference.
double leveled_fill_ratio(const BubbleSamples& blank, const BubbleSamples& scan, const DifferenceLevels& levels);

// The reading of `field`, or none when the reference has no lattice for it, the scan's descriptors
// failed, no transform could be had, or the placed lattice lies (median) more than half a pitch
// from where the two fiducial alignments put it.
std::optional<FieldReading> read_field_with_blank(const BlankdiffPage& page, const Affine& scan_transform,
                                                  const BlankReference& reference, const DigitGridField& field);
std::optional<ReaderOutcome> blankdiff_outcome(const BlankdiffPage& page, const Affine& scan_transform,
                                               const BlankReference& reference, const DigitGridField& field);

}  // namespace lumora::omr
