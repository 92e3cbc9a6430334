// Which pixels of an image lie under the white band of a masked page. An image is drawn into the
// unit square of the coordinate system in force at its `Do` (its first row at the top, v = 1), so
// its placement on the page is an affine map; the same image may be drawn more than once.
#pragma once

#include <cstdint>
#include <vector>

#include "omr/mask/mask_content.hpp"

namespace lumora::omr {

// x' = a·x + c·y + e, y' = b·x + d·y + f: the PDF matrix [a b c d e f].
struct Affine {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

    // The map that applies `inner` first and then this one (PDF's `cm`: CTM = inner × CTM).
    Affine after(const Affine& inner) const;
    bool invertible() const;
};

// A rectangle in image pixel space (x right, y down); empty when x1 <= x0 or y1 <= y0.
struct PixelBox {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
};

class BandCover {
public:
    // `placements` map the image's unit square onto the page; those that cannot be inverted draw
    // nothing and are left out. `width` × `height` are the image's own pixels.
    BandCover(const std::vector<Affine>& placements, const Region& band, std::uint32_t width, std::uint32_t height);

    // Whether any part of the image lies under the band.
    bool any() const { return !bounds_.empty(); }

    // Whether the footprint centred at (x, y) in image pixels, reaching `half_w` and `half_h`
    // pixels to each side, touches the band in any placement. A pixel is under the band when its
    // centre is (footprint 0 × 0), as a renderer samples it; a subsampled JPEG colour sample
    // reaches further, since the decoder blends it into the pixels around it.
    bool touches(double x, double y, double half_w, double half_h) const;

    // A box in image pixels that holds every pixel `touches` can accept.
    const PixelBox& bounds() const { return bounds_; }

private:
    struct Placement {
        Affine pixel_to_page;
    };
    std::vector<Placement> placements_;
    Region band_;
    PixelBox bounds_;
    std::uint32_t width_ = 0, height_ = 0;
};

}  // namespace lumora::omr
