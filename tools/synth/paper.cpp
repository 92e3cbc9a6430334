/*
 * Darkens or recolours a page image in place to imitate the state of its paper. mark_paper applies
 * up to three effects to the master in a fixed order, show-through, holes, fold, and each works on
 * the pixels the one before it left. Sizes are written in template units and become pixels through
 * the factor k. Only the fold draws random numbers, so the seed affects nothing else here.
 * tint_paper is a separate step for the scanned image and finds its colour by name in kTints.
 */
#include "paper.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "rng.hpp"

namespace lumora::synth {
namespace {

struct Tint {
    const char* name;
    std::array<double, 3> rgb;
};
// Coloured exam paper; BT.709 grey 238, 223, 232 and 226.
constexpr Tint kTints[] = {{"yellow", {250, 240, 185}}, {"pink", {250, 215, 225}}, {"green", {215, 240, 205}},
                           {"blue", {210, 228, 248}}};

constexpr double kBacking = 40;          // the scanner's backing seen through a hole
constexpr double kHoleRadius = 24;       // 6 mm at 200 units per inch
constexpr double kHoleInset = 95;        // hole centre to the left edge (12 mm)
constexpr double kHoleSpacing = 630;     // 80 mm between holes, as punches make them
constexpr double kFoldDepth = 0.12;      // darkest share of the fold's shadow
constexpr double kCreaseDepth = 0.08;    // the crease itself, one unit wide

const Tint* find_tint(const std::string& name) {
    for (const auto& t : kTints) {
        if (name == t.name) return &t;
    }
    return nullptr;
}

// A box blur of `radius` pixels along both axes, every channel.
omr::Image box_blur(const omr::Image& in, int radius) {
    // Two passes of a sliding sum: rows into tmp, then the columns of tmp into out. Each step adds
    // the pixel entering the window and drops the one leaving, so the cost per pixel does not grow
    // with the radius.
    omr::Image tmp(in.width, in.height, in.channels), out(in.width, in.height, in.channels);
    const int w = int(in.width), h = int(in.height), n = int(in.channels), span = 2 * radius + 1;
    for (int y = 0; y < h; ++y) {
        for (int c = 0; c < n; ++c) {
            int sum = 0;
            // Indices past an edge repeat the edge pixel, so the window keeps its full span and
            // borders do not darken. With radius 2 the first sum is three times pixel 0 plus
            // pixels 1 and 2, divided by 5.
            for (int i = -radius; i <= radius; ++i) sum += in.at(std::uint32_t(std::clamp(i, 0, w - 1)), std::uint32_t(y), std::uint32_t(c));
            for (int x = 0; x < w; ++x) {
                tmp.at(std::uint32_t(x), std::uint32_t(y), std::uint32_t(c)) = std::uint8_t(sum / span);
                sum += in.at(std::uint32_t(std::min(x + radius + 1, w - 1)), std::uint32_t(y), std::uint32_t(c)) -
                       in.at(std::uint32_t(std::max(x - radius, 0)), std::uint32_t(y), std::uint32_t(c));
            }
        }
    }
    for (int x = 0; x < w; ++x) {
        for (int c = 0; c < n; ++c) {
            int sum = 0;
            for (int i = -radius; i <= radius; ++i) sum += tmp.at(std::uint32_t(x), std::uint32_t(std::clamp(i, 0, h - 1)), std::uint32_t(c));
            for (int y = 0; y < h; ++y) {
                out.at(std::uint32_t(x), std::uint32_t(y), std::uint32_t(c)) = std::uint8_t(sum / span);
                sum += tmp.at(std::uint32_t(x), std::uint32_t(std::min(y + radius + 1, h - 1)), std::uint32_t(c)) -
                       tmp.at(std::uint32_t(x), std::uint32_t(std::max(y - radius, 0)), std::uint32_t(c));
            }
        }
    }
    return out;
}

// The back seen through the paper: mirrored left to right, its ink spread by the paper's fibres.
void show_through(omr::Image& master, const omr::Image& back, double k, double strength) {
    // At k = 1.5 the radius is lround(2.25) = 2 pixels; the minimum of 1 keeps some blur at small
    // scales.
    const omr::Image seen = box_blur(back, std::max(1, int(std::lround(1.5 * k))));
    const std::uint32_t w = master.width;
    for (std::uint32_t y = 0; y < master.height && y < seen.height; ++y) {
        for (std::uint32_t x = 0; x < w && x < seen.width; ++x) {
            for (std::uint32_t c = 0; c < master.channels; ++c) {
                // Runs from 0 for white to 1 for black. At strength 0.2 a black back takes a white
                // front from 255 to 204. Limiting c lets a grey back serve a colour master.
                const double back_ink = 1 - seen.at(w - 1 - x, y, std::min(c, seen.channels - 1)) / 255.0;
                std::uint8_t& p = master.at(x, y, c);
                p = std::uint8_t(std::lround(p * (1 - strength * back_ink)));
            }
        }
    }
}

void punch_holes(omr::Image& master, double k, const omr::Template& tmpl, int holes) {
    const double r = kHoleRadius * k, cx = kHoleInset * k;
    for (int i = 0; i < holes; ++i) {
        // Centres spread evenly about the middle of the page height: one hole sits on it, two sit
        // 315 units above and below.
        const double cy = (tmpl.page_height / 2 + (i - (holes - 1) / 2.0) * kHoleSpacing) * k;
        for (long y = long(cy - r - 1); y <= long(cy + r + 1); ++y) {
            for (long x = long(cx - r - 1); x <= long(cx + r + 1); ++x) {
                if (x < 0 || y < 0 || x >= long(master.width) || y >= long(master.height)) continue;
                // Gives the hole a soft edge one pixel wide: at distance r the cover is 0.5, so
                // white 255 becomes 148, halfway to the backing.
                const double cover = std::clamp(r - std::hypot(x - cx, y - cy) + 0.5, 0.0, 1.0);
                for (std::uint32_t c = 0; c < master.channels; ++c) {
                    std::uint8_t& p = master.at(std::uint32_t(x), std::uint32_t(y), c);
                    p = std::uint8_t(std::lround(p + (kBacking - p) * cover));
                }
            }
        }
    }
}

// A fold across the page: a short shadow on one side of the crease, a long one on the other.
void fold_shadow(omr::Image& master, double k, const omr::Template& tmpl, Rng& rng) {
    const double y0 = rng.uniform(0.2, 0.6) * tmpl.page_height * k, slope = rng.uniform(-0.01, 0.01);
    const double near_sigma = 6 * k, far_sigma = 25 * k;
    for (std::uint32_t y = 0; y < master.height; ++y) {
        for (std::uint32_t x = 0; x < master.width; ++x) {
            const double d = y - (y0 + slope * x);
            // At four far sigmas the shadow is 0.12 * exp(-8), about 0.00004, too little to change
            // a byte.
            if (std::abs(d) > 4 * far_sigma) continue;
            const double sigma = d < 0 ? near_sigma : far_sigma;
            double shade = kFoldDepth * std::exp(-d * d / (2 * sigma * sigma));
            // On the crease both depths add up to about 0.2, taking white down to about 204.
            if (std::abs(d) < k / 2) shade += kCreaseDepth;
            for (std::uint32_t c = 0; c < master.channels; ++c) {
                std::uint8_t& p = master.at(x, y, c);
                p = std::uint8_t(std::lround(p * (1 - shade)));
            }
        }
    }
}

}  // namespace

const std::vector<std::string>& paper_tints() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const auto& t : kTints) out.push_back(t.name);
        return out;
    }();
    return names;
}

bool is_paper_tint(const std::string& name) { return find_tint(name) != nullptr; }

void mark_paper(omr::Image& master, double k, const omr::Template& tmpl, const PaperConditions& paper,
                const omr::Image* back, std::uint64_t seed) {
    Rng rng(seed ^ 0x5EEDF01DULL);
    // Show-through goes first so that the holes cover the back's marks; the other way round, ink
    // would darken the backing seen through them.
    if (back && paper.show_through > 0) show_through(master, *back, k, paper.show_through);
    if (paper.holes > 0) punch_holes(master, k, tmpl, paper.holes);
    if (paper.fold) fold_shadow(master, k, tmpl, rng);
}

void tint_paper(omr::Image& scan, const std::string& tint) {
    const Tint* t = find_tint(tint);
    // An empty or unknown name leaves the scan unchanged.
    if (!t) return;
    if (scan.channels == 1) {
        // Yellow gives 238.2 / 255 = 0.934, so a grey of 200 becomes 187.
        const double grey = (0.2126 * t->rgb[0] + 0.7152 * t->rgb[1] + 0.0722 * t->rgb[2]) / 255;
        for (auto& p : scan.pixels) p = std::uint8_t(std::lround(p * grey));
        return;
    }
    for (std::size_t i = 0; i < scan.pixels.size(); ++i) {
        // Channels are interleaved, so the remainder is the channel; the limit of 2 keeps a fourth
        // channel from reading past rgb.
        const std::size_t c = std::min<std::size_t>(i % scan.channels, 2);
        scan.pixels[i] = std::uint8_t(std::lround(scan.pixels[i] * t->rgb[c] / 255));
    }
}

}  // namespace lumora::synth
