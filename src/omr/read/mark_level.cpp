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

}  // namespace

PageInk measure_ink(const ImageView& view, double x0, double y0, double x1, double y1) {
    if (!(x0 == x0 && y0 == y0 && x1 == x1 && y1 == y1) || view.width == 0 || view.height == 0) return {};
    const auto bx0 = std::int64_t(std::clamp(x0, 0.0, double(view.width)));
    const auto bx1 = std::int64_t(std::clamp(x1, 0.0, double(view.width)));
    const auto by0 = std::int64_t(std::clamp(y0, 0.0, double(view.height)));
    const auto by1 = std::int64_t(std::clamp(y1, 0.0, double(view.height)));
    if (bx0 >= bx1 || by0 >= by1) return {};
    std::array<std::uint64_t, 256> histogram{};
    const std::size_t step = view.channels;
    for (auto y = by0; y < by1; ++y) {
        const std::uint8_t* row = view.row(std::uint32_t(y));
        for (auto x = bx0; x < bx1; ++x) ++histogram[row[std::size_t(x) * step]];
    }
    const auto total = std::uint64_t(bx1 - bx0) * std::uint64_t(by1 - by0);
    return {percentile(histogram, total, 0.75), percentile(histogram, total, 0.01)};
}

std::uint8_t mark_level(const PageInk& ink, std::uint8_t floor) {
    const int halfway = (int(ink.paper) + int(ink.darkest)) / 2;
    const int level = std::min(std::max(halfway, int(floor)), int(ink.paper) - kMinMarkContrast);
    return std::uint8_t(std::clamp(level, 1, 255));
}

}  // namespace lumora::omr
