#include "omr/brief.hpp"

#include <bit>
#include <cmath>
#include <numbers>
#include <string>

namespace lumora::omr {
namespace {

constexpr std::uint64_t kPairSeed = 0xb5ad4ecedeadbeefULL;
constexpr int kPatchHalf = 15;  // the patch spans keypoint − 15 .. keypoint + 15
constexpr int kBoxHalf = 2;     // 5 by 5 smoothing boxes

class Xorshift {
public:
    explicit Xorshift(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }
    // A uniform number in (0, 1) from the top 53 bits of the next state.
    double unit() { return (double(next() >> 11) + 0.5) * 0x1p-53; }

private:
    std::uint64_t state_;
};

// A Gaussian coordinate around the patch centre, drawn again until it lies inside the patch.
std::uint32_t draw_coordinate(Xorshift& rng) {
    for (;;) {
        const double u1 = rng.unit();
        const double u2 = rng.unit();
        const double z = std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2) * 6.6 + 15.5;
        if (z >= 0 && z < 31) return std::uint32_t(z);
    }
}

// Summed-area table with one extra row and column of zeros.
struct Integral {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint64_t> sums;

    explicit Integral(const ImageView& grey) : width(grey.width), height(grey.height) {
        sums.assign(std::size_t(width + 1) * (height + 1), 0);
        for (std::uint32_t y = 0; y < height; ++y) {
            std::uint64_t row_sum = 0;
            const std::uint8_t* row = grey.row(y);
            for (std::uint32_t x = 0; x < width; ++x) {
                row_sum += row[std::size_t(x) * grey.channels];
                at(x + 1, y + 1) = at(x + 1, y) + row_sum;
            }
        }
    }
    std::uint64_t& at(std::uint32_t x, std::uint32_t y) { return sums[std::size_t(y) * (width + 1) + x]; }
    std::uint64_t at(std::uint32_t x, std::uint32_t y) const { return sums[std::size_t(y) * (width + 1) + x]; }

    // Sum and pixel count of the 5 by 5 box around (x, y), clipped to the image.
    std::pair<std::uint64_t, std::uint64_t> box(int x, int y) const {
        const auto x0 = std::uint32_t(std::max(x - kBoxHalf, 0));
        const auto y0 = std::uint32_t(std::max(y - kBoxHalf, 0));
        const auto x1 = std::uint32_t(std::min(x + kBoxHalf + 1, int(width)));
        const auto y1 = std::uint32_t(std::min(y + kBoxHalf + 1, int(height)));
        const std::uint64_t sum = at(x1, y1) + at(x0, y0) - at(x1, y0) - at(x0, y1);
        return {sum, std::uint64_t(x1 - x0) * (y1 - y0)};
    }
};

}  // namespace

std::vector<TestPair> brief_test_pairs() {
    Xorshift rng(kPairSeed);
    std::vector<TestPair> pairs(256);
    for (TestPair& pair : pairs) {
        pair.x0 = draw_coordinate(rng);
        pair.y0 = draw_coordinate(rng);
        pair.x1 = draw_coordinate(rng);
        pair.y1 = draw_coordinate(rng);
    }
    return pairs;
}

int hamming_distance(const Descriptor& a, const Descriptor& b) {
    int distance = 0;
    for (std::size_t k = 0; k < a.bits.size(); ++k) distance += std::popcount(a.bits[k] ^ b.bits[k]);
    return distance;
}

Result<std::vector<Descriptor>> brief_descriptors(const ImageView& grey, const std::vector<Keypoint>& keypoints,
                                                  const std::vector<TestPair>& pairs) {
    for (const Keypoint& kp : keypoints) {
        if (kp.x < 16 || kp.y < 16 || std::uint64_t(kp.x) + 15 >= grey.width ||
            std::uint64_t(kp.y) + 15 >= grey.height) {
            return fail("keypoint (" + std::to_string(kp.x) + ", " + std::to_string(kp.y) +
                        ") lies too close to the image border");
        }
    }
    if (pairs.size() > 256) return fail("at most 256 test pairs fit a descriptor");
    std::vector<Descriptor> out;
    if (keypoints.empty()) return out;
    const Integral integral(grey);
    out.reserve(keypoints.size());
    for (const Keypoint& kp : keypoints) {
        Descriptor d;
        d.keypoint = kp;
        const int left = int(kp.x) - kPatchHalf, top = int(kp.y) - kPatchHalf;
        for (std::size_t k = 0; k < pairs.size(); ++k) {
            const auto [sum0, n0] = integral.box(left + int(pairs[k].x0), top + int(pairs[k].y0));
            const auto [sum1, n1] = integral.box(left + int(pairs[k].x1), top + int(pairs[k].y1));
            // mean0 < mean1 without division.
            if (sum0 * n1 < sum1 * n0) d.bits[k / 64] |= std::uint64_t(1) << (63 - k % 64);
        }
        out.push_back(d);
    }
    return out;
}

}  // namespace lumora::omr
