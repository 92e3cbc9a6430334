// Keypoints for registering a scan against its blank: FAST segment-test corners, strongest first.
#pragma once

#include <cstdint>
#include <vector>

#include "omr/image/image.hpp"

namespace lumora::omr {

struct Corner {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint8_t score = 0;  // the largest threshold in 20..255 at which the corner still passes
};

struct Keypoint {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
};

// FAST corner test at (x, y): 9 contiguous pixels of the 16 on the radius-3 circle all brighter
// than centre + threshold or all darker than centre − threshold. (x, y) must be at least 3 pixels
// inside the image.
bool fast_passes(const ImageView& grey, std::uint32_t x, std::uint32_t y, int threshold);

// Every pixel at least 3 from the border that passes the test at threshold 20, with its score
// (the largest threshold at which it still passes); no non-maximum suppression. Row-major order.
std::vector<Corner> fast_corners(const ImageView& grey);

// The keypoints the blank-difference reader describes: FAST corners at least 20 pixels inside the
// page, sorted by score (descending), then y, then x, at most 1500.
std::vector<Keypoint> detect_keypoints(const ImageView& grey);

}  // namespace lumora::omr
