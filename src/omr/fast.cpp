#include "omr/fast.hpp"

#include <algorithm>

namespace lumora::omr {
namespace {

constexpr int kThreshold = 20;
constexpr std::size_t kMaxKeypoints = 1500;
constexpr std::uint32_t kKeypointMargin = 20;

// The 16 pixels of the circle of radius 3, clockwise from straight up.
constexpr int kCircle[16][2] = {{0, -3}, {1, -3}, {2, -2}, {3, -1}, {3, 0},  {3, 1},  {2, 2},  {1, 3},
                                {0, 3},  {-1, 3}, {-2, 2}, {-3, 1}, {-3, 0}, {-3, -1}, {-2, -2}, {-1, -3}};

struct Ring {
    int centre = 0;
    int values[16] = {};
};

Ring ring_at(const ImageView& grey, std::uint32_t x, std::uint32_t y) {
    Ring ring;
    ring.centre = grey.at(x, y);
    for (int k = 0; k < 16; ++k) {
        ring.values[k] = grey.at(std::uint32_t(int(x) + kCircle[k][0]), std::uint32_t(int(y) + kCircle[k][1]));
    }
    return ring;
}

// True when the 16-bit circular mask holds 9 contiguous set bits.
bool has_arc_of_nine(std::uint32_t mask) {
    std::uint32_t doubled = mask | (mask << 16);
    std::uint32_t run = doubled;
    for (int shift = 1; shift < 9; ++shift) run &= doubled >> shift;
    return run != 0;
}

bool ring_passes(const Ring& ring, int threshold) {
    std::uint32_t brighter = 0, darker = 0;
    for (int k = 0; k < 16; ++k) {
        if (ring.values[k] > ring.centre + threshold) brighter |= 1u << k;
        if (ring.values[k] < ring.centre - threshold) darker |= 1u << k;
    }
    return has_arc_of_nine(brighter) || has_arc_of_nine(darker);
}

// Passing is monotone in the threshold, so the largest passing one is found by bisection.
std::uint8_t ring_score(const Ring& ring) {
    if (ring_passes(ring, 255)) return 255;
    int low = kThreshold, high = 255;  // passes at low, fails at high
    while (high - low > 1) {
        const int mid = (low + high) / 2;
        (ring_passes(ring, mid) ? low : high) = mid;
    }
    return std::uint8_t(low);
}

}  // namespace

bool fast_passes(const ImageView& grey, std::uint32_t x, std::uint32_t y, int threshold) {
    return ring_passes(ring_at(grey, x, y), threshold);
}

std::vector<Corner> fast_corners(const ImageView& grey) {
    std::vector<Corner> corners;
    if (grey.width < 7 || grey.height < 7) return corners;
    const auto c = std::ptrdiff_t(grey.channels);
    // An arc of nine covers the top or the bottom pixel of the circle, and its left or right one, so a
    // pixel where neither pair differs from the centre by more than the threshold cannot pass. This
    // test runs over whole rows with no branches (the compiler vectorises it); the full segment test
    // only looks at the few pixels left.
    std::vector<std::uint8_t> maybe(grey.width, 0);
    std::vector<std::uint8_t> top(grey.width), bottom(grey.width), centre(grey.width);
    for (std::uint32_t y = 3; y + 3 < grey.height; ++y) {
        // Contiguous copies of the three rows (a no-op gather for grey pages) keep the test below a
        // plain loop over bytes.
        for (std::uint32_t x = 0; x < grey.width; ++x) {
            top[x] = grey.row(y - 3)[std::ptrdiff_t(x) * c];
            bottom[x] = grey.row(y + 3)[std::ptrdiff_t(x) * c];
            centre[x] = grey.row(y)[std::ptrdiff_t(x) * c];
        }
        const std::uint32_t last = grey.width - 3;
        const auto differs = [](int v, int mid) { return (v > mid + kThreshold) | (v + kThreshold < mid); };
        for (std::uint32_t x = 3; x < last; ++x) {
            const int mid = centre[x];
            const bool vertical = differs(top[x], mid) | differs(bottom[x], mid);
            const bool horizontal = differs(centre[x - 3], mid) | differs(centre[x + 3], mid);
            maybe[x] = std::uint8_t(vertical & horizontal);
        }
        for (std::uint32_t x = 3; x < last; ++x) {
            if (!maybe[x]) continue;
            const Ring ring = ring_at(grey, x, y);
            if (!ring_passes(ring, kThreshold)) continue;
            corners.push_back({x, y, ring_score(ring)});
        }
    }
    return corners;
}

std::vector<Keypoint> detect_keypoints(const ImageView& grey) {
    std::vector<Corner> kept;
    for (const Corner& corner : fast_corners(grey)) {
        if (corner.x >= kKeypointMargin && corner.y >= kKeypointMargin && corner.x + kKeypointMargin < grey.width &&
            corner.y + kKeypointMargin < grey.height) {
            kept.push_back(corner);
        }
    }
    const auto stronger = [](const Corner& a, const Corner& b) {
        if (a.score != b.score) return a.score > b.score;
        if (a.y != b.y) return a.y < b.y;
        return a.x < b.x;
    };
    if (kept.size() > kMaxKeypoints) {
        std::partial_sort(kept.begin(), kept.begin() + kMaxKeypoints, kept.end(), stronger);
        kept.resize(kMaxKeypoints);
    } else {
        std::sort(kept.begin(), kept.end(), stronger);
    }
    std::vector<Keypoint> keypoints;
    keypoints.reserve(kept.size());
    for (const Corner& corner : kept) keypoints.push_back({corner.x, corner.y});
    return keypoints;
}

}  // namespace lumora::omr
