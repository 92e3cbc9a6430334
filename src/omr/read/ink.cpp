#include "omr/read/ink.hpp"

#include <algorithm>
#include <array>

#include "omr/align/blobs.hpp"
#include "omr/image/vector_clones.hpp"

namespace lumora::omr {

std::uint8_t ink_threshold(const ImageView& grey, double x0, double y0, double x1, double y1) {
    constexpr std::uint8_t kEmptyBox = 220;
    if (grey.width == 0 || grey.height == 0) return kEmptyBox;
    // Clamp first, then truncate toward zero; NaN corners make an empty box.
    const auto lower = [](double v) { return v > 0 ? v : 0.0; };
    const auto upper = [](double v, std::uint32_t size) { return std::clamp(v, 0.0, double(size - 1)); };
    if (!(x0 == x0) || !(x1 == x1) || !(y0 == y0) || !(y1 == y1)) return kEmptyBox;
    const auto bx0 = std::int64_t(std::min(lower(x0), double(grey.width)));
    const auto bx1 = std::int64_t(upper(x1, grey.width));
    const auto by0 = std::int64_t(std::min(lower(y0), double(grey.height)));
    const auto by1 = std::int64_t(upper(y1, grey.height));
    if (bx0 >= bx1 || by0 >= by1) return kEmptyBox;

    std::array<std::uint64_t, 256> histogram{};
    for (auto y = by0; y < by1; ++y) {
        const std::uint8_t* row = grey.row(std::uint32_t(y));
        for (auto x = bx0; x < bx1; ++x) ++histogram[row[std::size_t(x) * grey.channels]];
    }
    return std::clamp<std::uint8_t>(otsu_level(histogram), 120, 220);
}

namespace {

// Windows narrower than this have their row sums taken in 32 bits: Σw·(x − x0) stays below
// 255 × 2048² / 2 < 2^31.
constexpr std::int64_t kNarrowWindow = 2048;

struct RowSums {
    std::int32_t weight = 0;  // Σ (thr − g) over the pixels darker than thr
    std::int32_t moment = 0;  // the same weights times the pixel's index in the row
};

// Over `n` single-byte pixels; whole-number sums the compiler vectorises.
LUMORA_VECTOR_CLONES RowSums narrow_row_sums(const std::uint8_t* row, int n, int thr) {
    std::int32_t weight = 0, moment = 0;
    for (int i = 0; i < n; ++i) {
        const int g = row[i];
        const int w = g < thr ? thr - g : 0;
        weight += w;
        moment += w * i;
    }
    return {weight, moment};
}

}  // namespace

std::optional<PointF> ink_centroid(const ImageView& grey, std::int64_t x0, std::int64_t x1, std::int64_t y0,
                                   std::int64_t y1, std::uint8_t thr) {
    // Weights and weighted coordinates are whole numbers: summed as integers, they are exactly the
    // sums a floating-point accumulation gives for any page below 2^53 / 255 pixels, and the row
    // loop needs no branch.
    std::int64_t weight = 0, wx = 0, wy = 0;
    const bool narrow = grey.channels == 1 && x1 >= x0 && x1 - x0 < kNarrowWindow;
    for (auto y = y0; y <= y1; ++y) {
        const std::uint8_t* row = grey.row(std::uint32_t(y));
        std::int64_t row_weight = 0, row_wx = 0;
        if (narrow) {
            // Σw·x = Σw·(x − x0) + x0·Σw, the first in 32-bit sums.
            const RowSums sums = narrow_row_sums(row + x0, int(x1 - x0 + 1), thr);
            row_weight = sums.weight;
            row_wx = sums.moment + x0 * row_weight;
        } else {
            for (auto x = x0; x <= x1; ++x) {
                const int g = row[std::size_t(x) * grey.channels];
                const int w = g < thr ? thr - g : 0;
                row_weight += w;
                row_wx += std::int64_t(w) * x;
            }
        }
        weight += row_weight;
        wx += row_wx;
        wy += row_weight * y;
    }
    if (weight <= 0) return std::nullopt;
    return PointF{double(wx) / double(weight), double(wy) / double(weight)};
}

}  // namespace lumora::omr
