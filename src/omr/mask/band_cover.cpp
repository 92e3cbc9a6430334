/*
 * Decides which image pixels fall under a page band. Construction turns each placement into a map
 * from pixels to the page, drops those that miss the image, and merges the boxes of the rest into
 * one bound. Queries then go the same way, from pixel to page, and test against the band there,
 * one placement after another.
 */
#include "omr/mask/band_cover.hpp"

#include <algorithm>
#include <cmath>

namespace lumora::omr {

// Order matters: doubling after a shift by 3 gives e = 6, while the shift after doubling gives e =
// 3.
Affine Affine::after(const Affine& inner) const {
    return {a * inner.a + c * inner.b,
            b * inner.a + d * inner.b,
            a * inner.c + c * inner.d,
            b * inner.c + d * inner.d,
            a * inner.e + c * inner.f + e,
            b * inner.e + d * inner.f + f};
}

bool Affine::invertible() const {
    const double det = a * d - b * c;
    return std::isfinite(det) && std::fabs(det) > 1e-12 && std::isfinite(e) && std::isfinite(f);
}

namespace {

// Image pixel (x, y) to the unit square: u = x / width, v = 1 - y / height.
Affine pixel_to_unit(std::uint32_t width, std::uint32_t height) {
    return {1.0 / width, 0, 0, -1.0 / height, 0, 1};
}

// Divides by the determinant, so the caller must have checked invertible() first.
Affine inverse(const Affine& m) {
    const double det = m.a * m.d - m.b * m.c;
    const double a = m.d / det, b = -m.b / det, c = -m.c / det, d = m.a / det;
    return {a, b, c, d, -(a * m.e + c * m.f), -(b * m.e + d * m.f)};
}

}  // namespace

BandCover::BandCover(const std::vector<Affine>& placements, const Region& band, std::uint32_t width,
                     std::uint32_t height)
    : band_(band), width_(width), height_(height) {
    bounds_ = {0, 0, 0, 0};
    // The negated comparisons also reject NaN sizes. Returning here leaves no placements and an
    // empty bound, so nothing is ever touched.
    if (width == 0 || height == 0 || !(band.width > 0) || !(band.height > 0)) return;
    bool first = true;
    for (const auto& unit_to_page : placements) {
        if (!unit_to_page.invertible()) continue;
        const Affine to_page = unit_to_page.after(pixel_to_unit(width, height));
        // Checked again because scaling to pixels divides the determinant by width × height: 1e-7
        // on a 1000 × 1000 image becomes 1e-13, below the limit.
        if (!to_page.invertible()) continue;
        // The band's corners in image pixels, widened by one pixel for footprints that reach out.
        const Affine to_pixels = inverse(to_page);
        // Starts inside out so the first corner sets every side; all four corners are needed
        // because a rotation or shear can put an extreme at any of them.
        PixelBox box{INFINITY, INFINITY, -INFINITY, -INFINITY};
        const double xs[2] = {band.x0, double(band.x0) + band.width};
        const double ys[2] = {band.y0, double(band.y0) + band.height};
        for (double px : xs) {
            for (double py : ys) {
                const double x = to_pixels.a * px + to_pixels.c * py + to_pixels.e;
                const double y = to_pixels.b * px + to_pixels.d * py + to_pixels.f;
                box = {std::min(box.x0, x), std::min(box.y0, y), std::max(box.x1, x), std::max(box.y1, y)};
            }
        }
        box = {std::max(box.x0 - 2, 0.0), std::max(box.y0 - 2, 0.0), std::min(box.x1 + 2, double(width)),
               std::min(box.y1 + 2, double(height))};
        if (box.empty()) continue;
        placements_.push_back({to_page});
        // The first box replaces the initial zero box, which would otherwise stretch the union to
        // the image's origin.
        bounds_ = first ? box
                        : PixelBox{std::min(bounds_.x0, box.x0), std::min(bounds_.y0, box.y0),
                                   std::max(bounds_.x1, box.x1), std::max(bounds_.y1, box.y1)};
        first = false;
    }
}

bool BandCover::touches(double x, double y, double half_w, double half_h) const {
    const double mid_x = band_.x0 + 0.5 * double(band_.width), mid_y = band_.y0 + 0.5 * double(band_.height);
    for (const auto& p : placements_) {
        const Affine& m = p.pixel_to_page;
        const double px = m.a * x + m.c * y + m.e, py = m.b * x + m.d * y + m.f;
        // Half the size, on the page, of the footprint's bounding box.
        const double reach_x = std::fabs(m.a) * half_w + std::fabs(m.c) * half_h;
        const double reach_y = std::fabs(m.b) * half_w + std::fabs(m.d) * half_h;
        // Compares centre distance with the sum of half sizes: for a band from 10 to 20, a centre
        // at 21 with reach 2 touches, as 6 < 7. The strict comparison leaves out a footprint that
        // only meets the edge.
        if (std::fabs(px - mid_x) < 0.5 * double(band_.width) + reach_x &&
            std::fabs(py - mid_y) < 0.5 * double(band_.height) + reach_y) {
            return true;
        }
    }
    return false;
}

}  // namespace lumora::omr
