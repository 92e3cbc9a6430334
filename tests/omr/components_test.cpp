#include "omr/image/components.hpp"

#include <gtest/gtest.h>

#include <random>

namespace lumora::omr {
namespace {

// A pixel-by-pixel flood fill: slow and obviously right, the yardstick for the run labeller.
std::vector<ComponentStats> flood_fill_components(const std::vector<std::uint8_t>& bits, std::uint32_t w, std::uint32_t h) {
    std::vector<ComponentStats> out;
    std::vector<bool> seen(bits.size(), false);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            if (!bits[y * w + x] || seen[y * w + x]) continue;
            ComponentStats c{0, 0, 0, x, x, y, y};
            std::vector<std::pair<std::uint32_t, std::uint32_t>> stack{{x, y}};
            seen[y * w + x] = true;
            while (!stack.empty()) {
                const auto [px, py] = stack.back();
                stack.pop_back();
                ++c.count;
                c.sum_x += px;
                c.sum_y += py;
                c.min_x = std::min(c.min_x, px);
                c.max_x = std::max(c.max_x, px);
                c.min_y = std::min(c.min_y, py);
                c.max_y = std::max(c.max_y, py);
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        const auto nx = std::int64_t(px) + dx, ny = std::int64_t(py) + dy;
                        if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                        const auto n = std::size_t(ny) * w + std::size_t(nx);
                        if (bits[n] && !seen[n]) {
                            seen[n] = true;
                            stack.push_back({std::uint32_t(nx), std::uint32_t(ny)});
                        }
                    }
                }
            }
            out.push_back(c);
        }
    }
    return out;
}

TEST(Components, MatchAFloodFillOnRandomMasks) {
    // Widths around the eight-byte stride and the 64-bit words of the run scan (runs crossing one and
    // two word boundaries), densities from sparse specks to almost solid (long runs, U shapes joining
    // late, diagonal contacts). Masks one word wide (a bubble's window, up to 64 pixels) take their
    // own path: runs reaching the word's first and last bits, tall masks of many rows.
    struct Case {
        std::uint32_t w, h;
        double density;
    };
    const Case cases[] = {{1, 1, 1.0}, {1, 40, 0.5}, {7, 9, 0.5}, {8, 8, 0.9}, {9, 30, 0.3},
                          {17, 17, 0.6}, {64, 40, 0.45}, {100, 3, 0.97}, {33, 50, 0.05}, {130, 12, 0.93},
                          {26, 26, 0.5},  {64, 64, 0.6},  {63, 90, 0.35}, {2, 70, 0.7}, {65, 20, 0.5}};
    std::mt19937 rng(7);
    for (const Case& c : cases) {
        for (int trial = 0; trial < 20; ++trial) {
            std::bernoulli_distribution set(c.density);
            std::vector<std::uint8_t> bits(std::size_t(c.w) * c.h);
            for (auto& b : bits) b = set(rng) ? 1 : 0;
            std::vector<ComponentStats> runs;
            label_components(BinaryMask{bits.data(), c.w, c.h, c.w}, runs);
            const auto expected = flood_fill_components(bits, c.w, c.h);
            ASSERT_EQ(runs.size(), expected.size()) << c.w << "x" << c.h << " trial " << trial;
            for (std::size_t i = 0; i < runs.size(); ++i) {
                EXPECT_EQ(runs[i].count, expected[i].count);
                EXPECT_EQ(runs[i].sum_x, expected[i].sum_x);
                EXPECT_EQ(runs[i].sum_y, expected[i].sum_y);
                EXPECT_EQ(runs[i].min_x, expected[i].min_x);
                EXPECT_EQ(runs[i].max_x, expected[i].max_x);
                EXPECT_EQ(runs[i].min_y, expected[i].min_y);
                EXPECT_EQ(runs[i].max_y, expected[i].max_y);
            }
        }
    }
}

TEST(Components, WindowRowsMatchTheRowByRowMask) {
    // A window of a page, every row at once, against one row at a time: widths within one word,
    // exactly one, and past it, ranges that take in nothing, a single grey and everything.
    std::mt19937 rng(11);
    std::vector<std::uint8_t> page(200 * 30);
    for (auto& v : page) v = std::uint8_t(rng());
    struct Case {
        std::uint32_t x0, w, h;
        std::uint8_t lowest, highest;
    };
    const Case cases[] = {{0, 1, 30, 0, 127}, {3, 26, 26, 0, 90}, {7, 64, 30, 40, 200}, {0, 65, 12, 0, 255},
                          {50, 150, 30, 128, 128}, {1, 33, 5, 255, 255}};
    for (const Case& c : cases) {
        const std::size_t per_row = bit_words(c.w) + 1;  // room between rows, left alone
        std::vector<std::uint64_t> rows(per_row * c.h, 0x5a5a), expected(per_row * c.h, 0x5a5a);
        range_mask_rows(page.data() + c.x0, 200, c.w, c.h, c.lowest, c.highest, rows.data(), per_row);
        for (std::uint32_t y = 0; y < c.h; ++y) {
            range_mask_bits(page.data() + y * 200 + c.x0, c.w, c.lowest, c.highest, expected.data() + y * per_row);
        }
        EXPECT_EQ(rows, expected) << c.x0 << " " << c.w;
    }
}

TEST(Components, RowsAreReadThroughTheStride) {
    // A 3 by 2 window of a wider buffer: bytes beyond each row's width are not part of the mask.
    const std::uint8_t bits[] = {1, 0, 1, 1, 1,  //
                                 0, 1, 0, 1, 1};
    std::vector<ComponentStats> out;
    label_components(BinaryMask{bits, 3, 2, 5}, out);
    ASSERT_EQ(out.size(), 1u);  // the three pixels touch diagonally
    EXPECT_EQ(out[0].count, 3u);
    EXPECT_EQ(out[0].max_x, 2u);
}

}  // namespace
}  // namespace lumora::omr
