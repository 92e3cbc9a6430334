#include "omr/blank/fast.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "omr/image/vector_clones.hpp"

#include "omr/image/cpu_features.hpp"

namespace lumora::omr {
namespace {

constexpr int kThreshold = 20;
constexpr int kStrongThreshold = 100;  // the first try of the keypoint search (see detect_keypoints)
constexpr std::size_t kMaxKeypoints = 1500;
constexpr std::uint32_t kKeypointMargin = 20;

// The 16 pixels of the circle of radius 3, clockwise from straight up.
constexpr int kCircle[16][2] = {{0, -3}, {1, -3}, {2, -2}, {3, -1}, {3, 0},  {3, 1},  {2, 2},  {1, 3},
                                {0, 3},  {-1, 3}, {-2, 2}, {-3, 1}, {-3, 0}, {-3, -1}, {-2, -2}, {-1, -3}};

struct Ring {
    int centre = 0;
    int values[16] = {};
};

// Byte offsets of the circle's pixels from its centre in an image of this layout.
struct CircleOffsets {
    std::ptrdiff_t at[16];
    explicit CircleOffsets(const ImageView& grey) {
        for (int k = 0; k < 16; ++k) {
            at[k] = std::ptrdiff_t(kCircle[k][1]) * std::ptrdiff_t(grey.stride) +
                    std::ptrdiff_t(kCircle[k][0]) * std::ptrdiff_t(grey.channels);
        }
    }
};

Ring ring_at(const std::uint8_t* centre, const CircleOffsets& circle) {
    Ring ring;
    ring.centre = *centre;
    for (int k = 0; k < 16; ++k) ring.values[k] = centre[circle.at[k]];
    return ring;
}

Ring ring_at(const ImageView& grey, std::uint32_t x, std::uint32_t y) {
    return ring_at(grey.row(y) + std::size_t(x) * grey.channels, CircleOffsets(grey));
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
    const int high = ring.centre + threshold, low = ring.centre - threshold;
    for (int k = 0; k < 16; ++k) {  // without branches: the outcomes are unpredictable
        brighter |= std::uint32_t(ring.values[k] > high) << k;
        darker |= std::uint32_t(ring.values[k] < low) << k;
    }
    return has_arc_of_nine(brighter) || has_arc_of_nine(darker);
}

// The test passes "brighter" at threshold t when some arc of nine has all its (value − centre)
// above t, that is when the arc's smallest difference exceeds t; "darker" likewise with
// (centre − value). So the ring passes exactly below its best arc margin: the largest of those
// smallest differences over the 16 arcs and both directions. The score, the largest passing
// threshold, is that margin less one (it cannot reach 255: no value exceeds a centre by 255).
int best_arc_margin(const Ring& ring) {
    // Smallest of nine consecutive differences for every start, by doubling windows (2, 4, 8, then
    // one more), over the circle written out twice; "darker" works on the negated differences.
    std::int16_t up[32], down[32];
    for (int k = 0; k < 16; ++k) {
        up[k] = up[k + 16] = std::int16_t(ring.values[k] - ring.centre);
        down[k] = down[k + 16] = std::int16_t(ring.centre - ring.values[k]);
    }
    std::int16_t up2[30], down2[30], up4[28], down4[28];
    for (int k = 0; k < 30; ++k) {
        up2[k] = std::min(up[k], up[k + 1]);
        down2[k] = std::min(down[k], down[k + 1]);
    }
    for (int k = 0; k < 28; ++k) {
        up4[k] = std::min(up2[k], up2[k + 2]);
        down4[k] = std::min(down2[k], down2[k + 2]);
    }
    int best = -256;
    for (int k = 0; k < 16; ++k) {
        const int up9 = std::min({up4[k], up4[k + 4], up[k + 8]});
        const int down9 = std::min({down4[k], down4[k + 4], down[k + 8]});
        best = std::max({best, up9, down9});
    }
    return best;
}

#ifdef LUMORA_X86_PATHS
// GCC 12's headers build some of these intrinsics from undefined vectors, which -O3 reports.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
// best_arc_margin with the 16 differences of each direction in one vector: circular rotations by
// 1, 2, 4 and 8 circle points give the smallest of nine consecutive differences at every start at
// once. Integer minima and maxima, so exactly the loop's result.
__attribute__((target("avx512f"))) int best_arc_margin_by_vectors(const Ring& ring) {
    const __m512i lanes = _mm512_set_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    const __m512i last = _mm512_set1_epi32(15);
    const auto rotate = [&](__m512i v, int by) __attribute__((always_inline, target("avx512f"))) {
        return _mm512_permutexvar_epi32(_mm512_and_si512(_mm512_add_epi32(lanes, _mm512_set1_epi32(by)), last), v);
    };
    const auto smallest_of_nine = [&](__m512i d) __attribute__((always_inline, target("avx512f"))) {
        const __m512i two = _mm512_min_epi32(d, rotate(d, 1));
        const __m512i four = _mm512_min_epi32(two, rotate(two, 2));
        return _mm512_min_epi32(_mm512_min_epi32(four, rotate(four, 4)), rotate(d, 8));
    };
    const __m512i values = _mm512_loadu_si512(ring.values);
    const __m512i centre = _mm512_set1_epi32(ring.centre);
    const __m512i up = smallest_of_nine(_mm512_sub_epi32(values, centre));
    const __m512i down = smallest_of_nine(_mm512_sub_epi32(centre, values));
    return _mm512_reduce_max_epi32(_mm512_max_epi32(up, down));
}
#pragma GCC diagnostic pop
#endif

// Rows y − 3, y − 2, y, y + 2 and y + 3 of the page as contiguous bytes.
struct PrefilterRows {
    const std::uint8_t *up3, *up2, *centre, *down2, *down3;
};

// maybe[x] for 3 ≤ x < width − 3: a necessary condition for the segment test. Every arc of nine
// contains four consecutive of the eight even circle points (top, top-right, right, …), so four of
// those, consecutive, must all be brighter, or all darker, than the centre by more than the
// threshold t. In bytes: a value is brighter when above min(mid + t, 255) and darker when below
// max(mid − t, 0), which the saturation makes exact at both ends of the range. Plain byte
// arithmetic without branches, which the compiler vectorises.
LUMORA_VECTOR_CLONES void even_points_prefilter(const PrefilterRows& rows, std::uint32_t width, int threshold,
                                                std::uint8_t* maybe) {
    const PrefilterRows r = rows;  // a local copy: stores through `maybe` could otherwise alias it
    for (std::uint32_t x = 3; x + 3 < width; ++x) {
        const std::uint8_t mid = r.centre[x];
        const std::uint8_t high = mid > 255 - threshold ? 255 : std::uint8_t(mid + threshold);
        const std::uint8_t low = mid < threshold ? 0 : std::uint8_t(mid - threshold);
        // Circle points 0, 2, 4, …, 14, clockwise from the top.
        const std::uint8_t p0 = r.up3[x], p2 = r.up2[x + 2], p4 = r.centre[x + 3], p6 = r.down2[x + 2];
        const std::uint8_t p8 = r.down3[x], p10 = r.down2[x - 2], p12 = r.centre[x - 3], p14 = r.up2[x - 2];
        const std::uint8_t b0 = p0 > high, b2 = p2 > high, b4 = p4 > high, b6 = p6 > high;
        const std::uint8_t b8 = p8 > high, b10 = p10 > high, b12 = p12 > high, b14 = p14 > high;
        const std::uint8_t d0 = p0 < low, d2 = p2 < low, d4 = p4 < low, d6 = p6 < low;
        const std::uint8_t d8 = p8 < low, d10 = p10 < low, d12 = p12 < low, d14 = p14 < low;
        // Neighbouring pairs, then pairs of pairs two apart: four consecutive points.
        const std::uint8_t b01 = b0 & b2, b12_ = b2 & b4, b23 = b4 & b6, b34 = b6 & b8;
        const std::uint8_t b45 = b8 & b10, b56 = b10 & b12, b67 = b12 & b14, b70 = b14 & b0;
        const std::uint8_t d01 = d0 & d2, d12_ = d2 & d4, d23 = d4 & d6, d34 = d6 & d8;
        const std::uint8_t d45 = d8 & d10, d56 = d10 & d12, d67 = d12 & d14, d70 = d14 & d0;
        const std::uint8_t any = (b01 & b23) | (b12_ & b34) | (b23 & b45) | (b34 & b56) | (b45 & b67) | (b56 & b70) |
                                 (b67 & b01) | (b70 & b12_) | (d01 & d23) | (d12_ & d34) | (d23 & d45) | (d34 & d56) |
                                 (d45 & d67) | (d56 & d70) | (d67 & d01) | (d70 & d12_);
        maybe[x] = any;
    }
}

#ifdef LUMORA_X86_PATHS
// The whole segment test on 64 pixels at a time, for single-byte images: each circle point gives
// one bit per pixel for "brighter" and one for "darker" (p > min(centre + t, 255) and
// p < max(centre − t, 0), exact through the saturation), and an arc of nine is found by ANDing
// those masks. Any arc of nine holds two neighbouring points of the four at top, right, bottom and
// left, so those four are tested first and most stretches of paper stop there.
__attribute__((target("avx512f,avx512bw"))) void corners_passing_by_masks(const ImageView& grey, int threshold,
                                                                        std::vector<Corner>& corners) {
    const CircleOffsets circle(grey);
    const __m512i t = _mm512_set1_epi8(char(threshold));
    const std::uint32_t end = grey.width - 3;  // centres run over [3, width − 3)
    for (std::uint32_t y = 3; y + 3 < grey.height; ++y) {
        const std::uint8_t* row = grey.row(y);
        for (std::uint32_t x0 = 3; x0 < end; x0 += 64) {
            const __mmask64 valid = end - x0 >= 64 ? ~__mmask64(0) : (__mmask64(1) << (end - x0)) - 1;
            const std::uint8_t* centre = row + x0;
            const __m512i mid = _mm512_maskz_loadu_epi8(valid, centre);
            const __m512i high = _mm512_adds_epu8(mid, t), low = _mm512_subs_epu8(mid, t);
            std::uint64_t brighter[16], darker[16];
            const auto compare = [&](int k) __attribute__((always_inline, target("avx512f,avx512bw"))) {
                const __m512i p = _mm512_maskz_loadu_epi8(valid, centre + circle.at[k]);
                brighter[k] = _mm512_mask_cmpgt_epu8_mask(valid, p, high);
                darker[k] = _mm512_mask_cmplt_epu8_mask(valid, p, low);
            };
            // Top, right, bottom and left first; the other twelve points only where those allow a corner.
            compare(0);
            compare(4);
            compare(8);
            compare(12);
            const std::uint64_t maybe = (brighter[0] & brighter[4]) | (brighter[4] & brighter[8]) |
                                        (brighter[8] & brighter[12]) | (brighter[12] & brighter[0]) |
                                        (darker[0] & darker[4]) | (darker[4] & darker[8]) | (darker[8] & darker[12]) |
                                        (darker[12] & darker[0]);
            if (maybe == 0) continue;
            for (int k = 0; k < 16; ++k) {
                if (k % 4 != 0) compare(k);
            }
            std::uint64_t passing = 0;
            for (const std::uint64_t* m : {brighter, darker}) {
                std::uint64_t two[16], four[16];
                for (int k = 0; k < 16; ++k) two[k] = m[k] & m[(k + 1) & 15];
                for (int k = 0; k < 16; ++k) four[k] = two[k] & two[(k + 2) & 15];
                for (int k = 0; k < 16; ++k) passing |= four[k] & four[(k + 4) & 15] & m[(k + 8) & 15];
            }
            for (; passing != 0; passing &= passing - 1) {
                const std::uint32_t x = x0 + std::uint32_t(__builtin_ctzll(passing));
                corners.push_back({x, y, std::uint8_t(best_arc_margin_by_vectors(ring_at(row + x, circle)) - 1)});
            }
        }
    }
}
#endif

// The corners passing at `threshold` (at least 20) with their scores, row-major.
std::vector<Corner> corners_passing(const ImageView& grey, int threshold) {
    std::vector<Corner> corners;
    if (grey.width < 7 || grey.height < 7) return corners;
#ifdef LUMORA_X86_PATHS
    if (grey.channels == 1 && cpu::has_avx512_bytes()) {
        corners_passing_by_masks(grey, threshold, corners);
        return corners;
    }
#endif
    const auto c = std::size_t(grey.channels);
    // A necessary condition runs over whole rows first; the full segment test only looks at the few
    // pixels that meet it.
    std::vector<std::uint8_t> maybe(grey.width, 0);
    std::vector<std::uint8_t> gathered[5];
    for (auto& row : gathered) row.resize(c == 1 ? 0 : grey.width);
    // Row y of the page as contiguous bytes: the row itself for grey pages, a gathered copy otherwise.
    const auto contiguous = [&](std::uint32_t y, std::vector<std::uint8_t>& copy) -> const std::uint8_t* {
        if (c == 1) return grey.row(y);
        for (std::uint32_t x = 0; x < grey.width; ++x) copy[x] = grey.row(y)[x * c];
        return copy.data();
    };
    const CircleOffsets circle(grey);
    for (std::uint32_t y = 3; y + 3 < grey.height; ++y) {
        const PrefilterRows rows{contiguous(y - 3, gathered[0]), contiguous(y - 2, gathered[1]), contiguous(y, gathered[2]),
                                 contiguous(y + 2, gathered[3]), contiguous(y + 3, gathered[4])};
        const std::uint32_t last = grey.width - 3;
        even_points_prefilter(rows, grey.width, threshold, maybe.data());
        const std::uint8_t* row = grey.row(y);
        for (std::uint32_t x = 3; x < last; ++x) {
            // Candidates are few: skip eight empty bytes at a time.
            std::uint64_t eight = 0;
            while (x + 8 <= last && (std::memcpy(&eight, maybe.data() + x, 8), eight == 0)) x += 8;
            if (x >= last || !maybe[x]) continue;
            const Ring ring = ring_at(row + std::size_t(x) * c, circle);
            if (!ring_passes(ring, threshold)) continue;  // cheaper than the margin, and most fail
            corners.push_back({x, y, std::uint8_t(best_arc_margin(ring) - 1)});
        }
    }
    return corners;
}

}  // namespace

bool fast_passes(const ImageView& grey, std::uint32_t x, std::uint32_t y, int threshold) {
    return ring_passes(ring_at(grey, x, y), threshold);
}

std::vector<Corner> fast_corners(const ImageView& grey) { return corners_passing(grey, kThreshold); }

std::vector<Keypoint> detect_keypoints(const ImageView& grey) {
    // Only the strongest corners are kept. A corner's score is at least t exactly when it passes the
    // test at t, so when enough corners inside the margin pass at a high threshold, the strongest all
    // lie among them, and the search at that threshold (far fewer candidates) finds them all.
    // Otherwise the search runs at the detector's own threshold.
    std::vector<Corner> kept;
    for (const int threshold : {kStrongThreshold, kThreshold}) {
        kept.clear();
        for (const Corner& corner : corners_passing(grey, threshold)) {
            if (corner.x >= kKeypointMargin && corner.y >= kKeypointMargin &&
                corner.x + kKeypointMargin < grey.width && corner.y + kKeypointMargin < grey.height) {
                kept.push_back(corner);
            }
        }
        if (kept.size() >= kMaxKeypoints) break;
    }
    // Strongest first, then by y, then by x. The corners come in row-major order, so taking them
    // score by score, each score's in the order found, is that order without sorting; and only
    // the first 1500 are kept: every corner of a score above the cut-off, and the first of the
    // cut-off score's.
    std::array<std::uint32_t, 256> room{};  // how many corners of each score are kept
    for (const Corner& corner : kept) ++room[corner.score];
    std::array<std::size_t, 256> next{};  // where the next kept corner of each score goes
    std::size_t total = 0;
    for (int score = 255; score >= 0; --score) {
        const std::size_t s = std::size_t(score);
        room[s] = std::uint32_t(std::min<std::size_t>(room[s], kMaxKeypoints - total));
        next[s] = total;
        total += room[s];
    }
    std::vector<Keypoint> keypoints(total);
    for (const Corner& corner : kept) {
        if (room[corner.score] == 0) continue;
        --room[corner.score];
        keypoints[next[corner.score]++] = {corner.x, corner.y};
    }
    return keypoints;
}

}  // namespace lumora::omr
