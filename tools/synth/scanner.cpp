/*
 * Turns a rendered sheet into the image a scanner would deliver. scan_sheet walks the output
 * pixels, maps each one back to a point of the master and interpolates there, so rotation and
 * scaling leave no holes. Lighting is applied in the same loop, and blur, quarter turns and noise
 * follow in that order. tint_to_rgb is a separate step for grey images.
 */
#include "scanner.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "rng.hpp"
#include "sheet_layout.hpp"

namespace lumora::synth {
namespace {

void gaussian_blur(omr::Image& image, double sigma) {
    if (sigma <= 0.05) return;
    // Three deviations on each side: sigma 0.5 gives a radius of 2 and five weights. They are
    // divided by their sum below so that an even area keeps its grey.
    const int radius = std::max(1, int(std::ceil(3 * sigma)));
    std::vector<float> kernel(2 * radius + 1);
    float sum = 0;
    for (int i = -radius; i <= radius; ++i) sum += kernel[i + radius] = std::exp(float(-(i * i) / (2 * sigma * sigma)));
    for (float& k : kernel) k /= sum;
    const int w = int(image.width), h = int(image.height), n = int(image.channels);
    std::vector<float> tmp(std::size_t(w) * h);
    for (int c = 0; c < n; ++c) {
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* row = image.row(std::uint32_t(y));
            for (int x = 0; x < w; ++x) {
                float acc = 0;
                // Rows are blurred into tmp and columns are then read from tmp, so writing back
                // into the image disturbs no value still needed. Past the border the nearest edge
                // pixel is repeated.
                for (int i = -radius; i <= radius; ++i) acc += kernel[i + radius] * row[std::clamp(x + i, 0, w - 1) * n + c];
                tmp[std::size_t(y) * w + x] = acc;
            }
        }
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                float acc = 0;
                for (int i = -radius; i <= radius; ++i) acc += kernel[i + radius] * tmp[std::size_t(std::clamp(y + i, 0, h - 1)) * w + x];
                image.at(std::uint32_t(x), std::uint32_t(y), std::uint32_t(c)) =
                    static_cast<std::uint8_t>(std::clamp(acc + 0.5f, 0.0f, 255.0f));
            }
        }
    }
}

}  // namespace

omr::Image turn_clockwise(const omr::Image& image, int quarter_turns) {
    // Brings any count into 0 to 3, negative ones included: −1 becomes 3 and 5 becomes 1.
    const int q = ((quarter_turns % 4) + 4) % 4;
    if (q == 0) return image;
    const std::uint32_t w = image.width, h = image.height, n = image.channels;
    omr::Image out(q == 2 ? w : h, q == 2 ? h : w, n);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            // Where pixel (x, y) lands once the sheet is turned clockwise.
            const std::uint32_t tx = q == 1 ? h - 1 - y : q == 2 ? w - 1 - x : y;
            // In an image 3 wide and 2 high, pixel (0, 0) lands on (1, 0) after one turn and on
            // (0, 2) after three.
            const std::uint32_t ty = q == 1 ? x : q == 2 ? h - 1 - y : w - 1 - x;
            for (std::uint32_t c = 0; c < n; ++c) out.at(tx, ty, c) = image.at(x, y, c);
        }
    }
    return out;
}

omr::Image scan_sheet(const omr::Image& master, double m, const omr::Template& tmpl, const ScanConditions& sc,
                      std::uint64_t seed) {
    const double k = sc.dpi / kDesignDpi;  // scan pixels per template unit
    const double margin = sc.backing_margin * sc.dpi;  // scan pixels of backing before the sheet
    const auto w = static_cast<std::uint32_t>(std::lround((kPageWidthInches + 2 * sc.backing_margin) * sc.dpi));
    const auto h = static_cast<std::uint32_t>(std::lround((kPageHeightInches + 2 * sc.backing_margin) * sc.dpi));
    const std::uint32_t channels = master.channels;
    omr::Image scan(w, h, channels, 255);
    const double cx = tmpl.page_width / 2, cy = tmpl.page_height / 2;
    const double angle = sc.rotation_deg * std::numbers::pi / 180;
    const double cs = std::cos(angle), sn = std::sin(angle);
    Rng rng(seed ^ 0xA5A5A5A5ULL);
    const double diagonal2 = double(w) * w / 4 + double(h) * h / 4;
    for (std::uint32_t v = 0; v < h; ++v) {
        for (std::uint32_t u = 0; u < w; ++u) {
            // Scan pixel → template point: undo scale, shift and rotation about the page centre.
            const double qx = (u - margin) / k - cx - sc.shift_x, qy = (v - margin) / k - cy - sc.shift_y;
            const double rx = cs * qx + sn * qy, ry = -sn * qx + cs * qy;
            // The paper keeps its size; only what is printed on it shrinks (fit to page) or
            // stretches with the feed.
            const double paper_x = rx + cx, paper_y = ry + cy;
            // Dividing is what shrinks the print: at print_scale 0.5, a point 100 units from the
            // centre reads the master 200 units out. Stretch works the same way in reverse, on the
            // height only.
            const double px = (rx / sc.print_scale + cx) * m, py = (ry / (sc.print_scale * sc.stretch) + cy) * m;
            double light = 1;
            if (sc.lighting > 0) {
                const double dx = u - w / 2.0, dy = v - h / 2.0;
                // The fall-off is 1 in the right-hand corners, 0.5 in the left-hand ones and 0.25
                // at the centre. Lighting 0.25 thus darkens them by 25 %, 12.5 % and 6.25 %.
                const double fall = 0.5 * double(u) / w + 0.5 * (dx * dx + dy * dy) / diagonal2;
                light = 1 - sc.lighting * fall;
            }
            const double fx = std::floor(px), fy = std::floor(py);
            // Interpolation also reads the pixels to the right and below, so a point in the
            // master's last row or column doesn't count as inside; counting it would read past the
            // image.
            const bool inside = fx >= 0 && fy >= 0 && fx + 1 < master.width && fy + 1 < master.height;
            const bool on_paper = paper_x >= 0 && paper_y >= 0 && paper_x < tmpl.page_width && paper_y < tmpl.page_height;
            for (std::uint32_t c = 0; c < channels; ++c) {
                double value = on_paper || sc.backing_grey == 255 ? 255 : sc.backing_grey;
                if (inside) {
                    const auto ix = std::uint32_t(fx), iy = std::uint32_t(fy);
                    const double ax = px - fx, ay = py - fy;
                    value = (1 - ay) * ((1 - ax) * master.at(ix, iy, c) + ax * master.at(ix + 1, iy, c)) +
                            ay * ((1 - ax) * master.at(ix, iy + 1, c) + ax * master.at(ix + 1, iy + 1, c));
                }
                scan.at(u, v, c) = static_cast<std::uint8_t>(std::clamp(value * light + 0.5, 0.0, 255.0));
            }
        }
    }
    gaussian_blur(scan, sc.blur);
    if (sc.quarter_turns % 4 != 0) scan = turn_clockwise(scan, sc.quarter_turns);
    // Noise comes after the blur, which would otherwise smooth it out. Each channel value gets its
    // own draw, so RGB scans show coloured grain.
    if (sc.noise > 0) {
        for (auto& p : scan.pixels) p = static_cast<std::uint8_t>(std::clamp(p + sc.noise * rng.normal() + 0.5, 0.0, 255.0));
    }
    return scan;
}

omr::Image tint_to_rgb(const omr::Image& grey) {
    omr::Image rgb(grey.width, grey.height, 3);
    for (std::size_t i = 0; i < grey.pixels.size(); ++i) {
        const int v = grey.pixels[i];
        rgb.pixels[3 * i] = static_cast<std::uint8_t>(v);
        // Expects one channel per pixel. White 255 becomes (255, 252, 236), grey 100 becomes (100,
        // 98, 92) and black stays black.
        rgb.pixels[3 * i + 1] = static_cast<std::uint8_t>(v * 252 / 255);
        rgb.pixels[3 * i + 2] = static_cast<std::uint8_t>(v * 236 / 255);
    }
    return rgb;
}

}  // namespace lumora::synth
