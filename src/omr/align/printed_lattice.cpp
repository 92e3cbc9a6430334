#include "omr/align/printed_lattice.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace lumora::omr {
namespace {

constexpr int kAngles = 16;
// Radii of the outline's circle, as shares of the bubble size: a spread that tolerates a bubble
// width given roughly in the designer and an alignment a little off.
constexpr std::array<double, 5> kRingRadii = {0.35, 0.42, 0.5, 0.58, 0.65};
constexpr double kPaperRadius = 0.9;     // × bubble size: paper between a bubble and its neighbours
constexpr double kInkedCircle = 0.7;     // share of the circle's angles that must be inked
constexpr double kMinContrast = 20;      // grey levels below the paper that count as ink
constexpr double kContrastShare = 0.1;   // … or this share of the paper level, when more
constexpr double kSmallestBubble = 4;    // pixels: smaller bubbles say nothing
constexpr double kShiftStep = 0.25;      // × pitch, steps of the search around a grid's place
constexpr int kShiftSteps = 2;           // steps each way: up to half a pitch
constexpr double kConfirmedShare = 0.5;  // a grid found this well where it belongs is not looked for further

struct Directions {
    std::array<double, kAngles> cos, sin;
    Directions() {
        for (int i = 0; i < kAngles; ++i) {
            const double a = 2 * std::numbers::pi * (i + 0.5) / kAngles;
            cos[i] = std::cos(a);
            sin[i] = std::sin(a);
        }
    }
};

// Grey at (x, y), or 255 (paper) off the page.
int grey_at(const ImageView& grey, double x, double y) {
    if (!(x >= 0 && y >= 0 && x < grey.width && y < grey.height)) return 255;
    return grey.at(std::uint32_t(x), std::uint32_t(y));
}

bool bubble_found(const ImageView& grey, double cx, double cy, double size, const Directions& dir) {
    std::array<int, kAngles> paper;
    for (int i = 0; i < kAngles; ++i) {
        paper[i] = grey_at(grey, cx + kPaperRadius * size * dir.cos[i], cy + kPaperRadius * size * dir.sin[i]);
    }
    // The paper level: the upper quarter of what lies around (a neighbour or a label may sit there).
    std::nth_element(paper.begin(), paper.begin() + 3 * kAngles / 4, paper.end());
    const double level = paper[3 * kAngles / 4];
    const double ink_below = level - std::max(kMinContrast, kContrastShare * level);
    // Counted until the outcome is known: enough angles inked, or too many without ink.
    const int needed = int(std::ceil(kInkedCircle * kAngles));
    int inked = 0, bare = 0;
    for (int i = 0; i < kAngles && inked < needed && bare <= kAngles - needed; ++i) {
        bool ink = false;
        for (const double r : kRingRadii) {
            if (double(grey_at(grey, cx + r * size * dir.cos[i], cy + r * size * dir.sin[i])) < ink_below) {
                ink = true;
                break;
            }
        }
        inked += ink;
        bare += !ink;
    }
    return inked >= needed;
}

}  // namespace

std::optional<double> printed_lattice_support(const ImageView& grey, const Template& tmpl, const Affine& t,
                                              bool look_around) {
    static const Directions dir;
    const double size_scale = t.x_scale();
    std::uint64_t bubbles = 0, found = 0;
    for (const auto& field : tmpl.fields) {
        if (!field.is_digit_grid() || field.columns == 0 || field.rows == 0) continue;
        const double size = field.bubble_width * size_scale;
        if (!(size >= kSmallestBubble)) continue;
        // Steps of a quarter pitch along the field's columns and rows on the page (a bubble size
        // where the field has a single column or row).
        const Point origin = bubble_centre(field, 0, 0);
        const double pc = field.columns > 1 ? bubble_centre(field, 1, 0).x - origin.x : field.bubble_width;
        const double pr = field.rows > 1 ? bubble_centre(field, 0, 1).y - origin.y : field.bubble_width;
        const PointF col_step{t.a * pc * kShiftStep, t.d * pc * kShiftStep}, row_step{t.b * pr * kShiftStep, t.e * pr * kShiftStep};
        const auto count = [&](double dx, double dy) {
            std::uint64_t n = 0;
            for (std::uint32_t c = 0; c < field.columns; ++c) {
                for (std::uint32_t r = 0; r < field.rows; ++r) {
                    const Point p = bubble_centre(field, c, r);
                    n += bubble_found(grey, t.map_x(p.x, p.y) + dx, t.map_y(p.x, p.y) + dy, size, dir);
                }
            }
            return n;
        };
        const std::uint64_t total = std::uint64_t(field.columns) * field.rows;
        std::uint64_t best = count(0, 0);
        if (look_around && double(best) < kConfirmedShare * double(total)) {
            for (int i = -kShiftSteps; i <= kShiftSteps; ++i) {
                for (int j = -kShiftSteps; j <= kShiftSteps; ++j) {
                    if (i == 0 && j == 0) continue;
                    best = std::max(best, count(i * col_step.x + j * row_step.x, i * col_step.y + j * row_step.y));
                }
            }
        }
        bubbles += total;
        found += best;
    }
    if (bubbles == 0) return std::nullopt;
    return double(found) / double(bubbles);
}

}  // namespace lumora::omr
