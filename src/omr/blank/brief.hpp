// BRIEF descriptors: 256 intensity comparisons in a 31 by 31 patch around a keypoint, compared by
// Hamming distance to register a scan against its blank page.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "base/result.hpp"
#include "omr/blank/fast.hpp"
#include "omr/image/image.hpp"

namespace lumora::omr {

// Two points of a comparison, coordinates 0..30 inside the patch.
struct TestPair {
    std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The 256 comparisons, the same on every run (a seeded xorshift drawing Gaussian coordinates).
std::vector<TestPair> brief_test_pairs();

// 256 bits, most significant first: bit k of the descriptor is bit 63 − k % 64 of word k / 64
// (the two 128-bit words of the layout, each held as two 64-bit halves, high half first).
struct Descriptor {
    std::array<std::uint64_t, 4> bits{};
    Keypoint keypoint;
};

int hamming_distance(const Descriptor& a, const Descriptor& b);

// The candidate nearest to `d` in Hamming distance (the first one on equal distance), its
// distance, and the smallest distance among the other candidates (a large number when there are
// none). A second candidate at the best distance makes `second` equal to `best`.
struct NearestTwo {
    int best = 1 << 30;
    int second = 1 << 30;
    std::size_t best_index = 0;
    // Takes in the next candidate, candidates coming in index order.
    void consider(int distance, std::size_t index) {
        if (distance < best) {
            second = best;
            best = distance;
            best_index = index;
        } else if (distance < second) {
            second = distance;
        }
    }
};
NearestTwo nearest_two(const Descriptor& d, const std::vector<Descriptor>& candidates);

// One descriptor per keypoint, in keypoint order. Bit k is set when the mean of the 5 by 5 box
// (clipped to the image) around the first point of pair k is below that around its second point.
// A keypoint closer than 16 pixels to the left or top border, or 15 to the right or bottom one,
// fails the whole step.
Result<std::vector<Descriptor>> brief_descriptors(const ImageView& grey, const std::vector<Keypoint>& keypoints,
                                                  const std::vector<TestPair>& pairs);

}  // namespace lumora::omr
