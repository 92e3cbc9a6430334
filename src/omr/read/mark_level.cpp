#include "omr/read/mark_level.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace lumora::omr {
namespace {

// The smallest value v with at least share × total values at or below it.
std::uint8_t percentile(const std::array<std::uint64_t, 256>& histogram, std::uint64_t total, double share) {
    const auto wanted = std::max<std::uint64_t>(1, std::uint64_t(std::ceil(share * double(total))));
    std::uint64_t seen = 0;
    for (int v = 0; v < 256; ++v) {
        seen += histogram[std::size_t(v)];
        if (seen >= wanted) return std::uint8_t(v);
    }
    return 255;
}

// Histogram of the first channel over [x0, x1) × [y0, y1). Most of a box is paper of one or two
// greys, and counting them in one table makes each pixel wait for the previous one's count; four
// partial tables, summed at the end, let consecutive pixels count at once. Count must hold the box's
// pixel count.
template <class Count>
void count_histogram(const ImageView& view, std::int64_t x0, std::int64_t x1, std::int64_t y0, std::int64_t y1,
                     std::array<std::uint64_t, 256>& histogram) {
    std::array<std::array<Count, 256>, 4> partial{};
    const std::size_t step = view.channels;
    for (auto y = y0; y < y1; ++y) {
        const std::uint8_t* row = view.row(std::uint32_t(y));
        const std::uint8_t* p = row + std::size_t(x0) * step;
        const std::uint8_t* end = row + std::size_t(x1) * step;
        for (; end - p >= std::ptrdiff_t(4 * step); p += 4 * step) {
            ++partial[0][p[0]];
            ++partial[1][p[step]];
            ++partial[2][p[2 * step]];
            ++partial[3][p[3 * step]];
        }
        for (; p < end; p += step) ++partial[0][*p];
    }
    for (std::size_t v = 0; v < 256; ++v) {
        histogram[v] = std::uint64_t(partial[0][v]) + partial[1][v] + partial[2][v] + partial[3][v];
    }
}

}  // namespace

PageInk measure_ink(const ImageView& view, double x0, double y0, double x1, double y1) {
    if (!(x0 == x0 && y0 == y0 && x1 == x1 && y1 == y1) || view.width == 0 || view.height == 0) return {};
    const auto bx0 = std::int64_t(std::clamp(x0, 0.0, double(view.width)));
    const auto bx1 = std::int64_t(std::clamp(x1, 0.0, double(view.width)));
    const auto by0 = std::int64_t(std::clamp(y0, 0.0, double(view.height)));
    const auto by1 = std::int64_t(std::clamp(y1, 0.0, double(view.height)));
    if (bx0 >= bx1 || by0 >= by1) return {};
    const auto total = std::uint64_t(bx1 - bx0) * std::uint64_t(by1 - by0);
    std::array<std::uint64_t, 256> histogram;  // every bin is written by the count
    if (total <= 0xFFFFFFFFu) count_histogram<std::uint32_t>(view, bx0, bx1, by0, by1, histogram);
    else count_histogram<std::uint64_t>(view, bx0, bx1, by0, by1, histogram);
    return {percentile(histogram, total, 0.75), percentile(histogram, total, 0.01)};
}

std::uint8_t mark_level(const PageInk& ink, std::uint8_t floor) {
    const int halfway = (int(ink.paper) + int(ink.darkest)) / 2;
    const int level = std::min(std::max(halfway, int(floor)), int(ink.paper) - kMinMarkContrast);
    return std::uint8_t(std::clamp(level, 1, 255));
}

}  // namespace lumora::omr
