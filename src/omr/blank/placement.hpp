// Putting a blank page's field lattice onto a scan and scoring how well it sits: the primitives of
// the blank-difference reader. Pure functions of images, lattices and transforms.
//
// Transforms here map blank pixels to working-scan pixels and reuse the six-coefficient Affine.
#pragma once

#include <optional>
#include <vector>

#include "omr/image/image.hpp"
#include "omr/blank/lattice.hpp"
#include "omr/records.hpp"

namespace lumora::omr {

PointF map_point(const Affine& t, PointF p);
// The transform that applies `first` and then `second`.
Affine then(const Affine& first, const Affine& second);
double determinant(const Affine& t);
// sqrt(|det|): the linear scale of a transform.
double area_scale(const Affine& t);

struct PointPair {
    PointF source;
    PointF target;
};

// Least-squares affine map from the sources to the targets (normal equations solved by Gaussian
// elimination with partial pivoting); none when a pivot falls below 1e-9 (fewer than three pairs,
// collinear sources).
std::optional<Affine> fit_affine(const std::vector<PointPair>& pairs);

// Share of 408 sample points on the inner 72 % of a bubble where the scan is at least 40 grey levels
// darker than the blank. Samples off the scan are never dark; off the blank they read white.
double difference_fill_ratio(const ImageView& blank, PointF blank_centre, double blank_size, const ImageView& scan,
                             PointF scan_centre, double scan_size);

// The blank's values at the 408 sample points of one bubble (255 off the blank), and those of every
// bubble of a lattice by column and row: the blank side of every difference fill ratio, the same
// whatever the scan, so a prepared blank keeps them.
using BubbleSamples = std::vector<std::uint8_t>;
using LatticeSamples = std::vector<std::vector<BubbleSamples>>;
LatticeSamples sample_lattice(const ImageView& blank, const FieldLattice& blank_lattice);

// The scan's values at the same 408 sample points of a bubble (rounded the same way), 255 where a
// sample falls off the scan: what the blank-difference reader measures a bubble's darkness from.
void sample_scan(const ImageView& scan, PointF scan_centre, double scan_size, BubbleSamples& out);

// The difference fill ratio with the blank side already sampled.
double difference_fill_ratio(const BubbleSamples& blank_samples, const ImageView& scan, PointF scan_centre,
                             double scan_size);

// Mean over the columns of (highest − second highest difference fill ratio) with every placed centre
// moved by `offset`; high when every column has one bubble clearly darker than the others.
double lattice_score(const LatticeColumns& placed, const FieldLattice& blank_lattice, const ImageView& blank,
                     const ImageView& scan, double scan_size, PointF offset);

// Corrects `t` so that the mapped lattice centres sit on the ink of the scan: two median shifts, then
// an affine correction that is refused when it would move a centre by more than 1.2 bubble sizes.
Affine centroid_snap(const ImageView& scan, const FieldLattice& blank_lattice, const Affine& t, std::uint8_t thr);

// The lattice score of the snapped mapping of the lattice; 0 for a lattice without columns.
double transform_score(const Affine& t, const FieldLattice& blank_lattice, const LatticeSamples& blank_samples,
                       const ImageView& scan);

struct Placement {
    LatticeColumns columns;  // centres on the working scan, shaped as the blank lattice
    double scan_size = 0;    // bubble size on the working scan
};

// Maps the lattice through `t` (snapped first when `refine` is set) and slides it, within 0.4 bubble
// sizes, to the offset with the best lattice score.
Placement place_lattice(const ImageView& scan, const LatticeSamples& blank_samples, const FieldLattice& blank_lattice,
                        const Affine& t, bool refine, std::uint8_t thr);

// The working-scan box of the lattice's centres widened by one bubble on every side, mapped by `t`.
struct Box {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
Box mapped_lattice_box(const FieldLattice& blank_lattice, const Affine& t);

}  // namespace lumora::omr
