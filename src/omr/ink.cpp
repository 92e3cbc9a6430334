/*
 * Finds the grey level that separates dark from light pixels inside a box. The box is cut to the
 * image and turned into whole pixel ranges, its pixels are counted by grey value, and the
 * histogram alone decides the level, which is then held within fixed limits.
 */
#include "omr/ink.hpp"

#include <algorithm>

namespace lumora::omr {

// The upper class is the totals minus the running lower sums. An empty or single-valued histogram
// never gets a variance above 0, so level 0 is returned.
std::uint8_t otsu_level(const std::uint64_t (&histogram)[256]) {
    double total = 0;
    double total_sum = 0;
    for (int i = 0; i < 256; ++i) {
        total += double(histogram[i]);
        total_sum += double(i) * double(histogram[i]);
    }
    double lower_count = 0;
    double lower_sum = 0;
    double best_variance = -1;
    int best_level = 0;
    for (int level = 0; level < 256; ++level) {
        lower_count += double(histogram[level]);
        lower_sum += double(level) * double(histogram[level]);
        const double upper_count = total - lower_count;
        double variance = 0;
        if (lower_count > 0 && upper_count > 0) {
            const double diff = lower_sum / lower_count - (total_sum - lower_sum) / upper_count;
            variance = lower_count * upper_count * diff * diff;
        }
        // Strictly greater keeps the first of equal levels: with half the pixels at 40 and half at
        // 200, levels 40 to 199 tie and 40 wins.
        if (variance > best_variance) {
            best_variance = variance;
            best_level = level;
        }
    }
    return std::uint8_t(best_level);
}

std::uint8_t ink_threshold(const ImageView& grey, double x0, double y0, double x1, double y1) {
    constexpr std::uint8_t kEmptyBox = 220;
    if (grey.width == 0 || grey.height == 0) return kEmptyBox;
    // Clamp first, then truncate toward zero; NaN corners make an empty box.
    const auto lower = [](double v) { return v > 0 ? v : 0.0; };
    const auto upper = [](double v, std::uint32_t size) { return std::clamp(v, 0.0, double(size - 1)); };
    // Must come before the casts below, since converting NaN to an integer is undefined.
    if (!(x0 == x0) || !(x1 == x1) || !(y0 == y0) || !(y1 == y1)) return kEmptyBox;
    const auto bx0 = std::int64_t(std::min(lower(x0), double(grey.width)));
    const auto bx1 = std::int64_t(upper(x1, grey.width));
    const auto by0 = std::int64_t(std::min(lower(y0), double(grey.height)));
    const auto by1 = std::int64_t(upper(y1, grey.height));
    if (bx0 >= bx1 || by0 >= by1) return kEmptyBox;

    std::uint64_t histogram[256] = {};
    for (auto y = by0; y < by1; ++y) {
        const std::uint8_t* row = grey.row(std::uint32_t(y));
        for (auto x = bx0; x < bx1; ++x) ++histogram[row[std::size_t(x) * grey.channels]];
    }
    return std::clamp<std::uint8_t>(otsu_level(histogram), 120, 220);
}

}  // namespace lumora::omr
