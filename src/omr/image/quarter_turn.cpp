#include "omr/image/quarter_turn.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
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

namespace {

std::uint64_t load8(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void store8(std::uint8_t* p, std::uint64_t v) { std::memcpy(p, &v, sizeof v); }

std::uint64_t reverse_bytes(std::uint64_t v) {
    v = ((v >> 8) & 0x00FF00FF00FF00FFULL) | ((v & 0x00FF00FF00FF00FFULL) << 8);
    v = ((v >> 16) & 0x0000FFFF0000FFFFULL) | ((v & 0x0000FFFF0000FFFFULL) << 16);
    return (v >> 32) | (v << 32);
}

// Half a turn: each row lands reversed on the mirrored row. A constant channel count lets the
// compiler copy each pixel as one move.
template <std::uint32_t N>
void turn_half(const ImageView& src, Image& dst) {
    const std::uint32_t w = src.width, h = src.height;
    for (std::uint32_t y = 0; y < h; ++y) {
        const std::uint8_t* in = src.row(y);
        std::uint8_t* out = dst.row(h - 1 - y) + std::size_t(w - 1) * N;
        for (std::uint32_t x = 0; x < w; ++x, in += N, out -= N) std::memcpy(out, in, N);
    }
}

// Half a turn of a grey image, eight pixels at a time: a word of a row lands byte-reversed at the
// mirrored place of the mirrored row.
void turn_half_grey(const ImageView& src, Image& dst) {
    const std::uint32_t w = src.width, h = src.height;
    for (std::uint32_t y = 0; y < h; ++y) {
        const std::uint8_t* in = src.row(y);
        std::uint8_t* out = dst.row(h - 1 - y);
        std::uint32_t x = 0;
        for (; x + 8 <= w; x += 8) store8(out + (w - 8 - x), reverse_bytes(load8(in + x)));
        for (; x < w; ++x) out[w - 1 - x] = in[x];
    }
}

// A quarter turn pixel by pixel, in tiles so that the rows read and the columns written both stay
// in the cache: q 1 takes (x, y) to (h − 1 − y, x), q 3 to (y, w − 1 − x). Covers [x0, x1) × [y0, y1).
template <std::uint32_t N>
void turn_quarter_pixels(const ImageView& src, int q, Image& dst, std::uint32_t x0, std::uint32_t x1, std::uint32_t y0,
                         std::uint32_t y1) {
    constexpr std::uint32_t kTile = 64;
    const std::uint32_t w = src.width, h = src.height;
    const std::size_t out_stride = dst.stride();
    for (std::uint32_t ty = y0; ty < y1; ty += kTile) {
        for (std::uint32_t tx = x0; tx < x1; tx += kTile) {
            const std::uint32_t ey = std::min(ty + kTile, y1), ex = std::min(tx + kTile, x1);
            for (std::uint32_t y = ty; y < ey; ++y) {
                const std::uint8_t* in = src.row(y) + std::size_t(tx) * N;
                for (std::uint32_t x = tx; x < ex; ++x, in += N) {
                    const std::uint32_t ox = q == 1 ? h - 1 - y : y, oy = q == 1 ? x : w - 1 - x;
                    std::memcpy(dst.pixels.data() + oy * out_stride + std::size_t(ox) * N, in, N);
                }
            }
        }
    }
}

// Transposes an 8 × 8 block of bytes held as eight words (byte j of word i is row i, column j):
// 1 × 1, then 2 × 2, then 4 × 4 sub-blocks trade places across the diagonal.
void transpose8(std::uint64_t r[8]) {
    for (int i = 0; i < 8; i += 2) {
        const std::uint64_t t = ((r[i] >> 8) ^ r[i + 1]) & 0x00FF00FF00FF00FFULL;
        r[i + 1] ^= t;
        r[i] ^= t << 8;
    }
    for (int i = 0; i < 8; i += 4) {
        for (int k = i; k < i + 2; ++k) {
            const std::uint64_t t = ((r[k] >> 16) ^ r[k + 2]) & 0x0000FFFF0000FFFFULL;
            r[k + 2] ^= t;
            r[k] ^= t << 16;
        }
    }
    for (int k = 0; k < 4; ++k) {
        const std::uint64_t t = ((r[k] >> 32) ^ r[k + 4]) & 0x00000000FFFFFFFFULL;
        r[k + 4] ^= t;
        r[k] ^= t << 32;
    }
}


// Calls block(x0, y0) for every whole 8 × 8 block of the first w8 columns and h8 rows, tile by
// tile of 64 × 64 pixels so that what a tile reads and writes stays in the cache.
template <typename Block>
void for_each_block(std::uint32_t w8, std::uint32_t h8, Block&& block) {
    constexpr std::uint32_t kTile = 64;
    for (std::uint32_t ty = 0; ty < h8; ty += kTile) {
        for (std::uint32_t tx = 0; tx < w8; tx += kTile) {
            const std::uint32_t ey = std::min(ty + kTile, h8), ex = std::min(tx + kTile, w8);
            for (std::uint32_t y0 = ty; y0 < ey; y0 += 8) {
                for (std::uint32_t x0 = tx; x0 < ex; x0 += 8) block(x0, y0);
            }
        }
    }
}

// A quarter turn of a grey image eight by eight pixels: each block of eight rows and eight columns
// is transposed in registers and written as eight rows of the turned image (their bytes reversed
// for q 1, the rows in reverse order for q 3). The pixels past the last whole blocks go one by one.
void turn_quarter_grey(const ImageView& src, int q, Image& dst) {
    const std::uint32_t w = src.width, h = src.height;
    const std::uint32_t w8 = w / 8 * 8, h8 = h / 8 * 8;
    const std::size_t out_stride = dst.stride();
    for_each_block(w8, h8, [&](std::uint32_t x0, std::uint32_t y0) {
        std::uint64_t r[8];
        for (int i = 0; i < 8; ++i) r[i] = load8(src.row(y0 + std::uint32_t(i)) + x0);
        transpose8(r);  // r[k]: column x0 + k, rows y0 … y0 + 7
        for (std::uint32_t k = 0; k < 8; ++k) {
            if (q == 1) {
                store8(dst.pixels.data() + (x0 + k) * out_stride + (h - 8 - y0), reverse_bytes(r[k]));
            } else {
                store8(dst.pixels.data() + (w - 1 - x0 - k) * out_stride + y0, r[k]);
            }
        }
    });
    turn_quarter_pixels<1>(src, q, dst, w8, w, 0, h);
    turn_quarter_pixels<1>(src, q, dst, 0, w8, h8, h);
}

// A quarter turn of an RGB image eight by eight pixels: a block's rows are read as 24 bytes each,
// its pixels moved across the diagonal, and each turned row written as 24 bytes, instead of a
// three-byte store per pixel scattered over eight rows. The pixels past the last whole blocks go one
// by one.
void turn_quarter_rgb(const ImageView& src, int q, Image& dst) {
    const std::uint32_t w = src.width, h = src.height;
    const std::uint32_t w8 = w / 8 * 8, h8 = h / 8 * 8;
    const std::size_t out_stride = dst.stride();
    for_each_block(w8, h8, [&](std::uint32_t x0, std::uint32_t y0) {
        // Eight rows of eight pixels, each row padded so that every pixel reads as four bytes.
        std::uint8_t block[8][28];
        for (std::uint32_t i = 0; i < 8; ++i) std::memcpy(block[i], src.row(y0 + i) + std::size_t(x0) * 3, 24);
        for (std::uint32_t k = 0; k < 8; ++k) {
            // Turned row k holds column x0 + k of the block: rows y0 … y0 + 7, reversed for q 1.
            std::uint8_t turned[28];
            for (std::uint32_t i = 0; i < 8; ++i) {
                const std::uint32_t at = q == 1 ? 7 - i : i;
                std::memcpy(turned + 3 * at, block[i] + 3 * k, 3);
            }
            const std::size_t out_row = q == 1 ? x0 + k : w - 1 - x0 - k;
            const std::size_t out_col = q == 1 ? h - 8 - y0 : y0;
            std::memcpy(dst.pixels.data() + out_row * out_stride + out_col * 3, turned, 24);
        }
    });
    turn_quarter_pixels<3>(src, q, dst, w8, w, 0, h);
    turn_quarter_pixels<3>(src, q, dst, 0, w8, h8, h);
}

}  // namespace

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
        if (n == 1) return turn_half_grey(src, dst);
        if (n == 3) return turn_half<3>(src, dst);
        for (std::uint32_t y = 0; y < h; ++y) {
            const std::uint8_t* in = src.row(y);
            std::uint8_t* out = dst.row(h - 1 - y) + std::size_t(w - 1) * n;
            for (std::uint32_t x = 0; x < w; ++x, in += n, out -= n) std::copy(in, in + n, out);
        }
        return;
    }
    if (n == 1) return turn_quarter_grey(src, q, dst);
    if (n == 3) return turn_quarter_rgb(src, q, dst);
    // Other channel counts, pixel by pixel.
    const std::size_t out_stride = dst.stride();
    for (std::uint32_t y = 0; y < h; ++y) {
        const std::uint8_t* in = src.row(y);
        for (std::uint32_t x = 0; x < w; ++x, in += n) {
            const std::uint32_t ox = q == 1 ? h - 1 - y : y, oy = q == 1 ? x : w - 1 - x;
            std::copy(in, in + n, dst.pixels.data() + oy * out_stride + std::size_t(ox) * n);
        }
    }
}

}  // namespace lumora::omr
