// The blank's descriptors at the scale of a scan of lower resolution than the blank (a 150 dpi
// scan against a 200 dpi blank). Such a scan is read at its own resolution instead of being
// enlarged to the blank's: its keypoints are described as they are, and matched against the blank
// brought down to the scan's scale. That depends only on the blank and the scale, so it is worked
// out once per scale step (0.5 %) and kept with the prepared blank for every later sheet.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "omr/blank/brief.hpp"
#include "omr/image/image.hpp"

namespace lumora::omr {

struct ScaledBlankDescriptors {
    double scale = 1;  // scaled-blank pixels per blank pixel
    bool ok = false;   // the descriptor step succeeded on the scaled blank
    std::vector<Descriptor> descriptors;  // keypoints in scaled-blank pixels
};

class BlankScales {
public:
    // The blank's descriptors at `scale` (scan pixels per blank pixel, below 1) rounded to its
    // step. Safe to call from several threads; each step is worked out once.
    std::shared_ptr<const ScaledBlankDescriptors> at(const ImageView& blank, const std::vector<TestPair>& pairs,
                                                     double scale) const;

    // The step `scale` falls on, as a scale (steps of 1/200).
    static double step_of(double scale);

private:
    mutable std::mutex mutex_;
    mutable std::map<long, std::shared_ptr<const ScaledBlankDescriptors>> by_step_;
};

}  // namespace lumora::omr
