/*
 * Finds connected dark blobs in a rectangular window of a grey image and picks the one nearest an
 * expected marker position. The window gets its own threshold from its histogram. Two raster
 * passes follow: the first gives dark pixels provisional labels and records which labels meet, the
 * second sums each component's pixels at its root. The marker search prefers blobs of marker-like
 * size and shape and falls back to the rest.
 */
#include "omr/blobs.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lumora::omr {
namespace {

// Window bound: truncated toward zero and clamped to the unsigned 32-bit range.
std::uint32_t window_bound(double v) {
    if (!(v > 0)) return 0;  // also NaN
    if (v >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(v);
}

std::uint32_t find_root(std::vector<std::uint32_t>& parent, std::uint32_t label) {
    while (parent[label] != label) {
        // Path halving: the label is pointed at its grandparent, which shortens later searches and
        // leaves the root unchanged.
        parent[label] = parent[parent[label]];
        label = parent[label];
    }
    return label;
}

// Joins two provisional labels; the smaller label stays the root, so each component's root is the
// label of its first pixel in raster order.
void unite(std::vector<std::uint32_t>& parent, std::uint32_t a, std::uint32_t b) {
    a = find_root(parent, a);
    b = find_root(parent, b);
    if (a < b) parent[b] = a;
    else if (b < a) parent[a] = b;
}

}  // namespace

// Otsu's method: tries every split into values up to t and values above it, and keeps the one with
// the largest between-class variance. The returned level belongs to the dark side. With 100 pixels
// of 50 and 300 of 200, t = 50 scores 100 * 300 * 150 * 150.
std::uint8_t otsu_level(const std::array<std::uint64_t, 256>& histogram) {
    double total = 0, weighted_total = 0;
    for (int v = 0; v < 256; ++v) {
        total += double(histogram[v]);
        weighted_total += double(v) * double(histogram[v]);
    }
    double below = 0, weighted_below = 0, best = -1;
    int level = 0;
    for (int t = 0; t < 256; ++t) {
        below += double(histogram[t]);
        weighted_below += double(t) * double(histogram[t]);
        const double above = total - below;
        double between = 0;
        if (below > 0 && above > 0) {
            const double mean_below = weighted_below / below;
            const double mean_above = (weighted_total - weighted_below) / above;
            between = below * above * (mean_below - mean_above) * (mean_below - mean_above);
        }
        // Strictly greater, so ties keep the lowest level: in that example 51 to 199 score the
        // same and 50 stays. A window of one single value scores 0 throughout and gives level 0.
        if (between > best) {
            best = between;
            level = t;
        }
    }
    return static_cast<std::uint8_t>(level);
}

std::vector<Blob> find_dark_blobs(const ImageView& grey, double cx, double cy, double rx, double ry) {
    const std::uint32_t x0 = window_bound(cx - rx);
    const std::uint32_t x1 = std::min(window_bound(cx + rx), grey.width);
    const std::uint32_t y0 = window_bound(cy - ry);
    const std::uint32_t y1 = std::min(window_bound(cy + ry), grey.height);
    // Also covers a window wholly left of or above the image, where both bounds clamp to 0.
    if (x1 <= x0 || y1 <= y0) return {};
    const std::uint32_t w = x1 - x0, h = y1 - y0;

    std::array<std::uint64_t, 256> histogram{};
    for (std::uint32_t y = y0; y < y1; ++y) {
        const std::uint8_t* row = grey.row(y);
        for (std::uint32_t x = x0; x < x1; ++x) ++histogram[row[x]];
    }
    const std::uint8_t level = otsu_level(histogram);

    // First pass: provisional labels (0 = paper), equivalences through union-find.
    std::vector<std::uint32_t> labels(std::size_t(w) * h, 0);
    std::vector<std::uint32_t> parent{0};
    for (std::uint32_t y = 0; y < h; ++y) {
        const std::uint8_t* row = grey.row(y0 + y) + x0;
        std::uint32_t* out = labels.data() + std::size_t(y) * w;
        const std::uint32_t* above = y > 0 ? out - w : nullptr;
        for (std::uint32_t x = 0; x < w; ++x) {
            if (row[x] > level) continue;
            std::uint32_t found = 0;
            const auto join = [&](std::uint32_t neighbour) {
                if (neighbour == 0) return;
                if (found == 0) found = neighbour;
                else if (neighbour != found) unite(parent, found, neighbour);
            };
            // The left pixel and the three above are the neighbours already labelled in raster
            // order, so these four checks give 8-connectivity. The row ends are tested because the
            // labels beyond them belong to another row.
            if (x > 0) join(out[x - 1]);
            if (above) {
                if (x > 0) join(above[x - 1]);
                join(above[x]);
                if (x + 1 < w) join(above[x + 1]);
            }
            if (found == 0) {
                found = static_cast<std::uint32_t>(parent.size());
                parent.push_back(found);
            }
            out[x] = found;
        }
    }

    // Second pass: statistics per root, the roots numbered in raster order of first pixels.
    struct Stats {
        std::uint64_t count = 0;
        double sum_x = 0, sum_y = 0;
        std::uint32_t min_x = 0, max_x = 0, min_y = 0, max_y = 0;
    };
    std::vector<Stats> stats(parent.size());
    for (std::uint32_t y = 0; y < h; ++y) {
        const std::uint32_t* row = labels.data() + std::size_t(y) * w;
        for (std::uint32_t x = 0; x < w; ++x) {
            if (row[x] == 0) continue;
            Stats& s = stats[find_root(parent, row[x])];
            // Rows are visited top to bottom, so the first pixel fixes min_y for good and max_y is
            // simply the latest row.
            if (s.count == 0) {
                s.min_x = s.max_x = x;
                s.min_y = s.max_y = y;
            }
            ++s.count;
            s.sum_x += x;
            s.sum_y += y;
            s.min_x = std::min(s.min_x, x);
            s.max_x = std::max(s.max_x, x);
            s.max_y = y;
        }
    }
    std::vector<Blob> blobs;
    for (std::size_t label = 1; label < stats.size(); ++label) {
        const Stats& s = stats[label];
        if (s.count < kMinBlobArea) continue;
        Blob b;
        // Labels use window coordinates; adding the window's origin returns the centroid to image
        // coordinates.
        b.x = s.sum_x / double(s.count) + x0;
        b.y = s.sum_y / double(s.count) + y0;
        b.area = static_cast<std::uint32_t>(s.count);
        b.width = s.max_x - s.min_x + 1;
        b.height = s.max_y - s.min_y + 1;
        blobs.push_back(b);
    }
    return blobs;
}

// The size test comes first and keeps the divisor below from being zero. A 30 by 20 blob of area
// 90 passes with ratio 1.5 and fill 0.15; a 31 by 20 one fails at 1.55.
bool is_marker(const Blob& b) {
    if (b.width < 15 || b.height < 15) return false;
    const double longer = std::max(b.width, b.height), shorter = std::min(b.width, b.height);
    return longer / shorter <= 1.5 && marker_fill(b) >= 0.12;
}

double marker_fill(const Blob& b) {
    const double box = double(b.width) * double(b.height);
    return double(b.area) / (box == 0 ? 1.0 : box);
}

std::optional<MarkerHit> locate_marker(const ImageView& grey, double x, double y, double r) {
    const auto blobs = find_dark_blobs(grey, x, y, r, r);
    auto chosen = nearest_blob(blobs, x, y, is_marker);
    if (!chosen) chosen = nearest_blob(blobs, x, y, [](const Blob&) { return true; });
    if (!chosen) return std::nullopt;
    const Blob& b = blobs[*chosen];
    return MarkerHit{b.x, b.y, marker_fill(b)};
}

}  // namespace lumora::omr
