// Dark blobs in a window of a grey page: the window's Otsu level splits ink from paper, and the
// ink is labelled into 8-connected components. Used to find fiducial marks (alignment) and to snap
// bubbles to what is printed or marked (the template reader).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "omr/image/image.hpp"

namespace lumora::omr {

struct Blob {
    double x = 0;  // centroid, page-image pixels
    double y = 0;
    std::uint32_t area = 0;    // pixel count
    std::uint32_t width = 0;   // bounding box, max − min + 1
    std::uint32_t height = 0;
    std::uint32_t left = 0;    // bounding box origin, page-image pixels
    std::uint32_t top = 0;
};

// The window [x0, x1) × [y0, y1) the blob finder looks at for a centre and half sizes (clipped to
// the page; empty when x1 ≤ x0 or y1 ≤ y0).
struct BlobWindow {
    std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // Whether the blob reaches the window's edge: cut by it, or part of something larger.
    bool touches_edge(const Blob& b) const {
        return b.left <= x0 || b.top <= y0 || b.left + b.width >= x1 || b.top + b.height >= y1;
    }
};
BlobWindow blob_window(const ImageView& grey, double cx, double cy, double rx, double ry);

inline constexpr std::uint32_t kMinBlobArea = 4;

// Otsu's level of a 256-bin histogram: the t maximising the between-class variance of the split
// into values ≤ t and > t; the first maximum wins.
std::uint8_t otsu_level(const std::array<std::uint64_t, 256>& histogram);

// Dark blobs of the window [cx − rx, cx + rx) × [cy − ry, cy + ry) of `grey` (clipped to the page),
// in the raster order of each component's first pixel; components under 4 pixels are left out.
std::vector<Blob> find_dark_blobs(const ImageView& grey, double cx, double cy, double rx, double ry);

// The same into `blobs` (cleared first), for callers that look at many windows in turn and keep
// one vector for all of them.
void find_dark_blobs(const ImageView& grey, double cx, double cy, double rx, double ry, std::vector<Blob>& blobs);

// A printed fiducial: at least 15 × 15 pixels, aspect at most 1.5, bounding box filled to 0.12 or more.
bool is_marker(const Blob& blob);
// The same test with another smallest side (pixels), for pages scanned coarser than their template.
bool is_marker(const Blob& blob, double min_side);

// area / (width × height), the product taken as 1 when it is 0.
double marker_fill(const Blob& blob);

struct MarkerHit {
    double x = 0;
    double y = 0;
    double fill = 0;  // marker fill of the chosen blob
};

// The marker nearest to (x, y) within the square of half size r; failing that the nearest blob of
// any shape; nothing when the window holds no blob.
std::optional<MarkerHit> locate_marker(const ImageView& grey, double x, double y, double r);

// Index of the blob nearest to (x, y) among those `accept` lets through (earlier wins ties).
template <class Accept>
std::optional<std::size_t> nearest_blob(const std::vector<Blob>& blobs, double x, double y, Accept accept) {
    std::optional<std::size_t> best;
    double best_d2 = 0;
    for (std::size_t i = 0; i < blobs.size(); ++i) {
        if (!accept(blobs[i])) continue;
        const double dx = blobs[i].x - x, dy = blobs[i].y - y;
        const double d2 = dx * dx + dy * dy;
        if (!best || d2 < best_d2) {
            best = i;
            best_d2 = d2;
        }
    }
    return best;
}

}  // namespace lumora::omr
