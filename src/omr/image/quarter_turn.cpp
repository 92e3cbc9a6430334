#include "omr/image/quarter_turn.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lumora::omr {

int normal_turns(int quarter_turns) { return ((quarter_turns % 4) + 4) % 4; }

int transform_turns(const Affine& t) {
    const double angle = std::atan2(t.d, t.a);  // where the template's x axis points on the page
    if (!std::isfinite(angle)) return 0;
    return normal_turns(int(std::lround(angle / (std::numbers::pi / 2))));
}

Affine turn_affine(int quarter_turns, std::uint32_t width, std::uint32_t height) {
    const double w1 = double(width) - 1, h1 = double(height) - 1;
    switch (normal_turns(quarter_turns)) {
        case 1: return Affine{0, -1, h1, 1, 0, 0};   // (x, y) → (h − 1 − y, x)
        case 2: return Affine{-1, 0, w1, 0, -1, h1};  // (x, y) → (w − 1 − x, h − 1 − y)
        case 3: return Affine{0, 1, 0, -1, 0, w1};   // (x, y) → (y, w − 1 − x)
        default: return Affine{};
    }
}

PointF turn_point(PointF p, int quarter_turns, std::uint32_t width, std::uint32_t height) {
    const Affine t = turn_affine(quarter_turns, width, height);
    return {t.map_x(p.x, p.y), t.map_y(p.x, p.y)};
}

Affine compose(const Affine& s, const Affine& f) {
    return Affine{s.a * f.a + s.b * f.d, s.a * f.b + s.b * f.e, s.a * f.c + s.b * f.f + s.c,
                  s.d * f.a + s.e * f.d, s.d * f.b + s.e * f.e, s.d * f.c + s.e * f.f + s.f};
}

void turn_image(const ImageView& src, int quarter_turns, Image& dst) {
    const int q = normal_turns(quarter_turns);
    const std::uint32_t w = src.width, h = src.height, n = src.channels;
    const bool swap = q % 2 == 1;
    dst.width = swap ? h : w;
    dst.height = swap ? w : h;
    dst.channels = n;
    dst.pixels.resize(std::size_t(w) * h * n);
    if (q == 0) {
        for (std::uint32_t y = 0; y < h; ++y) std::copy(src.row(y), src.row(y) + std::size_t(w) * n, dst.row(y));
        return;
    }
    if (q == 2) {
        for (std::uint32_t y = 0; y < h; ++y) {
            const std::uint8_t* in = src.row(y);
            std::uint8_t* out = dst.row(h - 1 - y) + std::size_t(w - 1) * n;
            for (std::uint32_t x = 0; x < w; ++x, in += n, out -= n) {
                for (std::uint32_t c = 0; c < n; ++c) out[c] = in[c];
            }
        }
        return;
    }
    // A quarter turn reads rows and writes columns: done in tiles so that both stay in the cache.
    constexpr std::uint32_t kTile = 64;
    const std::size_t out_stride = dst.stride();
    for (std::uint32_t ty = 0; ty < h; ty += kTile) {
        for (std::uint32_t tx = 0; tx < w; tx += kTile) {
            const std::uint32_t ey = std::min(ty + kTile, h), ex = std::min(tx + kTile, w);
            for (std::uint32_t y = ty; y < ey; ++y) {
                const std::uint8_t* in = src.row(y) + std::size_t(tx) * n;
                for (std::uint32_t x = tx; x < ex; ++x, in += n) {
                    // q 1: (x, y) → (h − 1 − y, x); q 3: (x, y) → (y, w − 1 − x).
                    const std::uint32_t ox = q == 1 ? h - 1 - y : y, oy = q == 1 ? x : w - 1 - x;
                    std::uint8_t* out = dst.pixels.data() + oy * out_stride + std::size_t(ox) * n;
                    for (std::uint32_t c = 0; c < n; ++c) out[c] = in[c];
                }
            }
        }
    }
}

}  // namespace lumora::omr
