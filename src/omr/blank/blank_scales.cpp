/*
 * Computes descriptors of a rescaled blank on first request and hands out the same shared result
 * afterwards. The requested scale is rounded to an integer step, which serves as the map key and
 * gives the scale really used, so nearby requests get identical descriptors.
 */
#include "omr/blank/blank_scales.hpp"

#include <algorithm>
#include <cmath>

#include "omr/blank/fast.hpp"
#include "omr/image/resample.hpp"

namespace lumora::omr {
namespace {

constexpr double kStepsPerUnit = 200;  // steps of 0.5 %: BRIEF's 31-pixel patch does not notice

// For example 0.7512 × 200 = 150.24 gives step 150, which is used as scale 0.75.
long step_index(double scale) { return std::lround(scale * kStepsPerUnit); }

}  // namespace

double BlankScales::step_of(double scale) { return double(step_index(scale)) / kStepsPerUnit; }

std::shared_ptr<const ScaledBlankDescriptors> BlankScales::at(const ImageView& blank, const std::vector<TestPair>& pairs,
                                                              double scale) const {
    const long step = step_index(scale);
    // Worked out under the lock: the sheets that arrive meanwhile wait for it rather than repeat it.
    std::lock_guard<std::mutex> lock(mutex_);
    // The key is the step alone, so one object must serve a single blank and a single set of
    // pairs.
    if (auto found = by_step_.find(step); found != by_step_.end()) return found->second;
    auto scaled = std::make_shared<ScaledBlankDescriptors>();
    scaled->scale = double(step) / kStepsPerUnit;
    const auto width = std::uint32_t(std::max(1.0, std::round(double(blank.width) * scaled->scale)));
    const auto height = std::uint32_t(std::max(1.0, std::round(double(blank.height) * scaled->scale)));
    const Image small = resample_triangle(blank, width, height);
    if (auto descriptors = brief_descriptors(small, detect_keypoints(small), pairs)) {
        scaled->ok = true;
        scaled->descriptors = std::move(descriptors.value());
    }
    // A failure is stored too, with ok left false, so later calls do not retry it.
    by_step_.emplace(step, scaled);
    return scaled;
}

}  // namespace lumora::omr
