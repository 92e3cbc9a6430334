#include "omr/brief.hpp"

#include <algorithm>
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

// Summed-area table of the part of the image a keypoint's tests read: the 31 by 31 patch and the
// 5 by 5 boxes around its points (35 by 35 pixels), clipped to the image. Built per keypoint, so
// describing a page costs a few thousand additions per keypoint instead of a table of the whole page.
class PatchSums {
public:
    PatchSums(const ImageView& grey, const Keypoint& kp) {
        x0_ = std::max(int(kp.x) - kPatchHalf - kBoxHalf, 0);
        y0_ = std::max(int(kp.y) - kPatchHalf - kBoxHalf, 0);
        x1_ = std::min(int(kp.x) + kPatchHalf + kBoxHalf + 1, int(grey.width));
        y1_ = std::min(int(kp.y) + kPatchHalf + kBoxHalf + 1, int(grey.height));
        w_ = x1_ - x0_ + 1;
        for (int y = y0_; y < y1_; ++y) {
            std::uint32_t row_sum = 0;
            const std::uint8_t* row = grey.row(std::uint32_t(y));
            for (int x = x0_; x < x1_; ++x) {
                row_sum += row[std::size_t(x) * grey.channels];
                at(x - x0_ + 1, y - y0_ + 1) = at(x - x0_ + 1, y - y0_) + row_sum;
            }
        }
    }

    // Sum and pixel count of the 5 by 5 box around (x, y), clipped to the image.
    std::pair<std::uint32_t, std::uint32_t> box(int x, int y) const {
        const int bx0 = std::max(x - kBoxHalf, x0_) - x0_, by0 = std::max(y - kBoxHalf, y0_) - y0_;
        const int bx1 = std::min(x + kBoxHalf + 1, x1_) - x0_, by1 = std::min(y + kBoxHalf + 1, y1_) - y0_;
        const std::uint32_t sum = at(bx1, by1) + at(bx0, by0) - at(bx1, by0) - at(bx0, by1);
        return {sum, std::uint32_t((bx1 - bx0) * (by1 - by0))};
    }

private:
    static constexpr int kSide = 2 * (kPatchHalf + kBoxHalf) + 2;
    std::uint32_t& at(int x, int y) { return sums_[std::size_t(y * w_ + x)]; }
    std::uint32_t at(int x, int y) const { return sums_[std::size_t(y * w_ + x)]; }
    int x0_ = 0, y0_ = 0, x1_ = 0, y1_ = 0, w_ = 0;
    std::array<std::uint32_t, kSide * kSide> sums_{};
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
    // Bit counting by halves, quarters, …: the build targets processors without a count instruction,
    // where std::popcount becomes a library call per word.
    int distance = 0;
    for (std::size_t k = 0; k < a.bits.size(); ++k) {
        std::uint64_t v = a.bits[k] ^ b.bits[k];
        v = v - ((v >> 1) & 0x5555555555555555ULL);
        v = (v & 0x3333333333333333ULL) + ((v >> 2) & 0x3333333333333333ULL);
        v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
        distance += int((v * 0x0101010101010101ULL) >> 56);
    }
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
    out.reserve(keypoints.size());
    for (const Keypoint& kp : keypoints) {
        const PatchSums integral(grey, kp);
        Descriptor d;
        d.keypoint = kp;
        const int left = int(kp.x) - kPatchHalf, top = int(kp.y) - kPatchHalf;
        for (std::size_t k = 0; k < pairs.size(); ++k) {
            const auto [sum0, n0] = integral.box(left + int(pairs[k].x0), top + int(pairs[k].y0));
            const auto [sum1, n1] = integral.box(left + int(pairs[k].x1), top + int(pairs[k].y1));
            // mean0 < mean1 without division.
            if (std::uint64_t(sum0) * n1 < std::uint64_t(sum1) * n0) d.bits[k / 64] |= std::uint64_t(1) << (63 - k % 64);
        }
        out.push_back(d);
    }
    return out;
}

}  // namespace lumora::omr
