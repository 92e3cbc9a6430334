#include "omr/blank/brief.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "omr/image/cpu_features.hpp"
#include "omr/image/vector_clones.hpp"

namespace lumora::omr {
namespace {

constexpr std::uint64_t kPairSeed = 0xb5ad4ecedeadbeefULL;
constexpr int kPatchHalf = 15;  // the patch spans keypoint − 15 .. keypoint + 15
constexpr int kBoxHalf = 2;     // 5 by 5 smoothing boxes

// Bits set in a word, by halves, quarters, …: the build targets processors without a count
// instruction, where std::popcount becomes a library call per word.
int swar_popcount(std::uint64_t v) {
    v = v - ((v >> 1) & 0x5555555555555555ULL);
    v = (v & 0x3333333333333333ULL) + ((v >> 2) & 0x3333333333333333ULL);
    v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    return int((v * 0x0101010101010101ULL) >> 56);
}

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
// 5 by 5 boxes around its points (35 by 35 pixels), clipped to the image. Serves the keypoints whose
// boxes are clipped, and images whose pixels are not single bytes.
class PatchSums {
public:
    PatchSums(const ImageView& grey, const Keypoint& kp) {
        x0_ = std::max(int(kp.x) - kPatchHalf - kBoxHalf, 0);
        y0_ = std::max(int(kp.y) - kPatchHalf - kBoxHalf, 0);
        x1_ = std::min(int(kp.x) + kPatchHalf + kBoxHalf + 1, int(grey.width));
        y1_ = std::min(int(kp.y) + kPatchHalf + kBoxHalf + 1, int(grey.height));
        w_ = x1_ - x0_ + 1;
        // Row 0 and column 0 of the table are zero; the rest is filled below (no other clearing).
        std::fill(sums_.begin(), sums_.begin() + w_, 0u);
        for (int y = y0_; y < y1_; ++y) {
            std::uint32_t row_sum = 0;
            const std::uint8_t* row = grey.row(std::uint32_t(y));
            const std::uint32_t* above = sums_.data() + std::size_t(y - y0_) * std::size_t(w_);
            std::uint32_t* here = sums_.data() + std::size_t(y - y0_ + 1) * std::size_t(w_);
            here[0] = 0;
            for (int x = x0_; x < x1_; ++x) {
                row_sum += row[std::size_t(x) * grey.channels];
                here[x - x0_ + 1] = above[x - x0_ + 1] + row_sum;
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
    std::array<std::uint32_t, kSide * kSide> sums_;  // filled by the constructor
};

constexpr int kPatchSide = 2 * kPatchHalf + 1;  // 31
constexpr int kAreaSide = kPatchSide + 2 * kBoxHalf;  // 35: the patch and its boxes' rim

// Box sums are kept 32 to a row (the 31 of the patch and one more), so that the loops below run
// over whole vectors.
constexpr int kSumsStride = 32;

// Sum of the 5 by 5 box around every point of a 31 by 31 patch, row by row (`kSumsStride` apart),
// for a grey image whose 35 by 35 area around the patch, and one more pixel to the right of it,
// lies wholly inside it (`area` is that area's top-left pixel): five pixels across, then five of
// those sums down. A box holds at most 25 × 255, which fits 16 bits. The 32nd sum of each row is
// that of a box one pixel further right; no test reads it.
LUMORA_VECTOR_CLONES void patch_box_sums(const std::uint8_t* area, std::size_t stride, std::uint16_t* sums) {
    std::uint16_t across[kAreaSide][kSumsStride];
    for (int r = 0; r < kAreaSide; ++r) {
        const std::uint8_t* p = area + std::size_t(r) * stride;
        for (int x = 0; x < kSumsStride; ++x) {
            across[r][x] = std::uint16_t(p[x] + p[x + 1] + p[x + 2] + p[x + 3] + p[x + 4]);
        }
    }
    for (int y = 0; y < kPatchSide; ++y) {
        for (int x = 0; x < kSumsStride; ++x) {
            sums[y * kSumsStride + x] = std::uint16_t(across[y][x] + across[y + 1][x] + across[y + 2][x] +
                                                      across[y + 3][x] + across[y + 4][x]);
        }
    }
}

// The 16 low bits of `v` in reverse order.
std::uint32_t reverse16(std::uint32_t v) {
    v = ((v >> 1) & 0x5555u) | ((v & 0x5555u) << 1);
    v = ((v >> 2) & 0x3333u) | ((v & 0x3333u) << 2);
    v = ((v >> 4) & 0x0F0Fu) | ((v & 0x0F0Fu) << 4);
    return ((v >> 8) & 0x00FFu) | ((v & 0x00FFu) << 8);
}

#ifdef LUMORA_X86_PATHS
// Bit k of the descriptor (bit 63 − k % 64 of word k / 64) is set when test k's first box sum is
// below its second; `first` and `second` index the box sums. This sets them 16 tests at a time: two
// gathers of box sums and one comparison, whose 16 result bits go into their word at once. Each gather reads 32 bits from a sum on, so `sums` must hold one value
// past the last index. Returns how many leading tests it did (a multiple of 16).
__attribute__((target("avx512f"))) std::size_t compare_boxes_by_gathers(const std::uint16_t* sums, const std::int32_t* first,
                                                                       const std::int32_t* second, std::size_t count,
                                                                       Descriptor& d) {
    const __m512i low_half = _mm512_set1_epi32(0xffff);
    // The masked gather with a zero source: GCC 12 warns about the unmasked form's own source.
    const __m512i zero = _mm512_setzero_si512();
    const auto gather = [&](const std::int32_t* at) __attribute__((always_inline, target("avx512f"))) {
        return _mm512_and_si512(_mm512_mask_i32gather_epi32(zero, __mmask16(0xffff), _mm512_loadu_si512(at), sums, 2),
                                low_half);
    };
    std::size_t k = 0;
    for (; k + 16 <= count; k += 16) {
        const __m512i a = gather(first + k);
        const __m512i b = gather(second + k);
        const std::uint32_t below = _mm512_cmplt_epu32_mask(a, b);
        // Test k + j is bit 63 − (k % 64) − j of its word.
        d.bits[k / 64] |= std::uint64_t(reverse16(below)) << (48 - k % 64);
    }
    return k;
}
#endif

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
    for (std::size_t k = 0; k < a.bits.size(); ++k) distance += swar_popcount(a.bits[k] ^ b.bits[k]);
    return distance;
}

namespace {

// The scan loop, written once; Count counts the bits of one word. Inlined into each caller so that
// a caller compiled for the count instruction uses it.
template <bool kCountInstruction>
[[gnu::always_inline]] inline NearestTwo nearest_two_with(const Descriptor& d, const std::vector<Descriptor>& candidates) {
    NearestTwo out;
    const auto count = [](std::uint64_t v) {
        if constexpr (kCountInstruction) return __builtin_popcountll(v);
        else return swar_popcount(v);
    };
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const auto& c = candidates[i].bits;
        // The distance only grows word by word: once half of it reaches the second best, the
        // candidate can change neither the best nor the second.
        int distance = count(d.bits[0] ^ c[0]) + count(d.bits[1] ^ c[1]);
        if (distance >= out.second) continue;
        out.consider(distance + count(d.bits[2] ^ c[2]) + count(d.bits[3] ^ c[3]), i);
    }
    return out;
}

#ifdef LUMORA_X86_PATHS
__attribute__((target("popcnt"))) NearestTwo nearest_two_popcnt(const Descriptor& d, const std::vector<Descriptor>& c) {
    return nearest_two_with<true>(d, c);
}
#endif

}  // namespace

NearestTwo nearest_two(const Descriptor& d, const std::vector<Descriptor>& candidates) {
    // Matching a page is millions of distances: use the processor's bit count where it has one.
#ifdef LUMORA_X86_PATHS
    if (cpu::has_popcnt()) return nearest_two_popcnt(d, candidates);
#endif
    return nearest_two_with<false>(d, candidates);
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
    // Where each test's two boxes sit among a patch's box sums; the same for every keypoint.
    // (Points outside the patch, which only a caller's own pairs can have, take the clipping path.)
    std::vector<std::int32_t> first_box(pairs.size()), second_box(pairs.size());
    const bool pairs_in_patch = std::all_of(pairs.begin(), pairs.end(), [](const TestPair& p) {
        return std::max({p.x0, p.y0, p.x1, p.y1}) < std::uint32_t(kPatchSide);
    });
    for (std::size_t k = 0; k < pairs.size() && pairs_in_patch; ++k) {
        first_box[k] = std::int32_t(pairs[k].y0 * kSumsStride + pairs[k].x0);
        second_box[k] = std::int32_t(pairs[k].y1 * kSumsStride + pairs[k].x1);
    }
    // One value of padding: the gathers read 32 bits from the last sum on.
    std::array<std::uint16_t, kPatchSide * kSumsStride + 1> box_sums{};
    for (const Keypoint& kp : keypoints) {
        Descriptor d;
        d.keypoint = kp;
        // The boxes' area and one pixel right of it inside the image (see patch_box_sums).
        const bool whole = kp.x >= kPatchHalf + kBoxHalf && kp.y >= kPatchHalf + kBoxHalf &&
                           std::uint64_t(kp.x) + kPatchHalf + kBoxHalf + 1 < grey.width &&
                           std::uint64_t(kp.y) + kPatchHalf + kBoxHalf < grey.height;
        if (whole && pairs_in_patch && grey.channels == 1) {
            // Boxes of 25 pixels each: comparing the sums compares the means.
            const std::uint8_t* area = grey.row(kp.y - kPatchHalf - kBoxHalf) + (kp.x - kPatchHalf - kBoxHalf);
            patch_box_sums(area, grey.stride, box_sums.data());
            std::size_t done = 0;
#ifdef LUMORA_X86_PATHS
            if (cpu::has_avx512f()) {
                done = compare_boxes_by_gathers(box_sums.data(), first_box.data(), second_box.data(), pairs.size(), d);
            }
#endif
            // The tests left, one by one.
            for (std::size_t k = done; k < pairs.size(); ++k) {
                if (box_sums[std::size_t(first_box[k])] < box_sums[std::size_t(second_box[k])]) {
                    d.bits[k / 64] |= std::uint64_t(1) << (63 - k % 64);
                }
            }
            out.push_back(d);
            continue;
        }
        const PatchSums integral(grey, kp);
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
