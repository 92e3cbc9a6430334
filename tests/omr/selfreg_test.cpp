#include "omr/read/selfreg.hpp"

#include "omr/image/components.hpp"

#include <gtest/gtest.h>

#include <random>

#include "sheet_drawing.hpp"

namespace lumora::omr {
namespace {

TEST(SelfregMask, PaleMaskRowsAreRedBelow160AndGreenAbove114) {
    // Values around both limits; RGB rows shorter than one block of 64 pixels, of several, and
    // starting at odd pixels; grey rows, which are their own red and green.
    std::mt19937 rng(4);
    std::vector<std::uint8_t> rgb(3 * 300);
    for (auto& v : rgb) v = std::uint8_t(rng() % 4 == 0 ? 100 + rng() % 80 : rng());
    const auto bit = [](const std::vector<std::uint64_t>& words, std::uint32_t x) { return int((words[x / 64] >> (x % 64)) & 1); };
    for (const std::uint32_t start : {0u, 1u, 5u}) {
        for (const std::uint32_t w : {1u, 63u, 64u, 65u, 130u, 295u}) {
            std::vector<std::uint64_t> words(bit_words(w), ~std::uint64_t(0));
            const std::uint8_t* red = rgb.data() + 3 * start;
            pale_mask_bits(red, red + 1, 3, w, words.data());
            for (std::uint32_t x = 0; x < w; ++x) {
                ASSERT_EQ(bit(words, x), red[3 * x] < 160 && red[3 * x + 1] > 114 ? 1 : 0) << start << " " << w << " " << x;
            }
            for (std::uint32_t x = w; x < words.size() * 64; ++x) ASSERT_EQ(bit(words, x), 0) << "past the end " << w;

            std::fill(words.begin(), words.end(), ~std::uint64_t(0));
            const std::uint8_t* grey = rgb.data() + start;
            pale_mask_bits(grey, grey, 1, w, words.data());
            for (std::uint32_t x = 0; x < words.size() * 64; ++x) {
                ASSERT_EQ(bit(words, x), x < w && grey[x] < 160 && grey[x] > 114 ? 1 : 0) << "grey " << w << " " << x;
            }
        }
    }
}

// Closing written pixel by pixel: the maximum over the 3 by 3 square, then the minimum, each over
// the neighbours that lie inside the mask.
std::vector<std::uint8_t> closed_by_definition(const std::vector<std::uint8_t>& mask, int w, int h) {
    const auto pass = [w, h](const std::vector<std::uint8_t>& in, bool dilate) {
        std::vector<std::uint8_t> out(in.size());
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                std::uint8_t v = in[std::size_t(y) * w + x];
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = x + dx, ny = y + dy;
                        if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                        const std::uint8_t n = in[std::size_t(ny) * w + nx];
                        v = dilate ? std::max(v, n) : std::min(v, n);
                    }
                }
                out[std::size_t(y) * w + x] = v;
            }
        }
        return out;
    };
    return pass(pass(mask, true), false);
}

TEST(SelfregMask, ClosingOfBitRowsMatchesItsDefinition) {
    // Widths around whole words (the carries between words, the bits past a row's end), one-pixel
    // rows and columns, sparse to dense masks.
    std::mt19937 rng(11);
    for (const std::uint32_t w : {1u, 2u, 63u, 64u, 65u, 128u, 130u}) {
        for (const std::uint32_t h : {1u, 2u, 9u}) {
            for (const double density : {0.1, 0.5, 0.9}) {
                std::bernoulli_distribution set(density);
                std::vector<std::uint8_t> mask(std::size_t(w) * h);
                for (auto& v : mask) v = set(rng) ? 1 : 0;
                std::vector<std::uint64_t> bits(bit_words(w) * h);
                for (std::uint32_t y = 0; y < h; ++y) pack_mask_row(mask.data() + y * w, w, bits.data() + y * bit_words(w));
                close_mask_bits(bits, w, h);
                const auto expected = closed_by_definition(mask, int(w), int(h));
                for (std::uint32_t y = 0; y < h; ++y) {
                    const std::uint64_t* row = bits.data() + y * bit_words(w);
                    for (std::uint32_t x = 0; x < bit_words(w) * 64; ++x) {
                        const int bit = int((row[x / 64] >> (x % 64)) & 1);
                        ASSERT_EQ(bit, x < w ? expected[std::size_t(y) * w + x] : 0)
                            << w << "x" << h << " density " << density << " at " << x << "," << y;
                    }
                }
            }
        }
    }
}

TEST(SelfregGrouping, SplitsWhereNeighboursAreFurtherApartThanTheGap) {
    EXPECT_EQ(split_sorted({1, 2, 3, 10, 11, 30}, 5), (std::vector<std::size_t>{3, 2, 1}));
    EXPECT_EQ(split_sorted({1, 6}, 5), (std::vector<std::size_t>{2}));  // exactly the gap: same group
    EXPECT_EQ(split_sorted({4, 4, 4}, 0), (std::vector<std::size_t>{3}));  // a zero gap splits only distinct values
    EXPECT_TRUE(split_sorted({}, 3).empty());
}

TEST(SelfregGrouping, RelativeRowIndicesRoundPitchesAndAlwaysAdvance) {
    const std::vector<PointF> groups{{0, 100}, {0, 128}, {0, 185}, {0, 190}, {0, 233}};
    // Steps 28 → 1, 57 → 2 (2.04), 5 → 0 but at least 1, 43 → 2 (1.54 rounds to 2).
    EXPECT_EQ(relative_row_indices(groups, 28), (std::vector<int>{0, 1, 3, 4, 6}));
    EXPECT_EQ(relative_row_indices({{0, 0}, {0, 42}}, 28), (std::vector<int>{0, 2}));  // 1.5 rounds away from zero
}

constexpr std::uint8_t kTeal[3] = {40, 165, 190};
constexpr std::uint8_t kPencil[3] = {45, 45, 45};

DigitGridField grid(std::uint32_t cols, std::uint32_t rows) {
    DigitGridField f;
    f.type = "digit_grid";
    f.id = "roll";
    f.columns = cols;
    f.rows = rows;
    f.bubble_width = 20;
    f.top_left = {100, 100};
    f.bottom_right = {100 + 30.0 * (cols - 1), 100 + 28.0 * (rows - 1)};
    return f;
}

// A page with the field's rings printed teal, offset by (dx, dy) from the template, and a pencil
// mark in row marks[c] of every column c.
Image colour_page(const DigitGridField& f, double dx, double dy, const std::vector<int>& marks) {
    Image page(400, 400, 3, 255);
    for (std::uint32_t c = 0; c < f.columns; ++c) {
        for (std::uint32_t r = 0; r < f.rows; ++r) {
            const Point p = bubble_centre(f, c, r);
            testing::paint_annulus(page, p.x + dx, p.y + dy, 8.5, 10, kTeal);
        }
        const Point m = bubble_centre(f, c, std::uint32_t(marks[c]));
        testing::paint_annulus(page, m.x + dx, m.y + dy, 0, 9, kPencil);
    }
    return page;
}

TEST(SelfregReader, ReadsMarksOnADriftedPrintAndMeasuresWhereTheBubblesAre) {
    const DigitGridField f = grid(4, 5);
    const Image page = colour_page(f, 7, 6, {3, 0, 4, 1});
    const ColourChannels channels = split_channels(page);
    const auto reading = read_field_by_self_registration(channels, Affine{}, 0.95, f);
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->reader, "selfreg");
    EXPECT_EQ(reading->value, "3041");
    EXPECT_FALSE(reading->flagged);
    EXPECT_DOUBLE_EQ(reading->confidence, 1);
    // Unmarked bubbles are measured at the printed rings, not at the template's positions.
    const BubbleReading& b = reading->columns[0].bubbles[0];
    EXPECT_NEAR(b.x_px, 107, 0.6);
    EXPECT_NEAR(b.y_px, 106, 0.6);
    // The marked bubble hides its ring (dark centre): interpolated, then moved onto the mark.
    const BubbleReading& marked = reading->columns[0].bubbles[3];
    EXPECT_NEAR(marked.x_px, 107, 1);
    EXPECT_NEAR(marked.y_px, 106 + 3 * 28, 1);
    EXPECT_GT(marked.fill_ratio, 0.75);  // a mark of radius 9 in a disc of radius 10
}

TEST(SelfregReader, AGreyPageSelectsMidGreyPrint) {
    const DigitGridField f = grid(3, 4);
    Image page(400, 400, 1, 255);
    const std::uint8_t mid_grey[3] = {135, 135, 135};
    for (std::uint32_t c = 0; c < 3; ++c) {
        for (std::uint32_t r = 0; r < 4; ++r) {
            const Point p = bubble_centre(f, c, r);
            testing::paint_annulus(page, p.x, p.y, 8.5, 10, mid_grey);
        }
    }
    testing::grey_disc(page, bubble_centre(f, 1, 2).x, bubble_centre(f, 1, 2).y, 9, 40);
    const auto reading = read_field_by_self_registration(split_channels(page), Affine{}, 0.6, f);
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->value, "_2_");
    // An untrusted alignment caps the confidence and flags the field.
    EXPECT_TRUE(reading->flagged);
    EXPECT_DOUBLE_EQ(reading->confidence, 0);
}

TEST(SelfregReader, GivesUpWhereTheFitCannotWork) {
    const Image white(400, 400, 3, 255);
    EXPECT_FALSE(read_field_by_self_registration(split_channels(white), Affine{}, 1, grid(4, 5)));  // no candidates
    const DigitGridField one_row = grid(4, 1);
    const Image page = colour_page(one_row, 0, 0, {0, 0, 0, 0});
    EXPECT_FALSE(read_field_by_self_registration(split_channels(page), Affine{}, 1, one_row));  // no row pitch
    DigitGridField small = grid(4, 5);
    small.bubble_width = 3.9;  // below 4 pixels
    EXPECT_FALSE(read_field_by_self_registration(split_channels(colour_page(grid(4, 5), 0, 0, {0, 0, 0, 0})),
                                                 Affine{}, 1, small));
    const DigitGridField empty = grid(0, 5);
    EXPECT_FALSE(read_field_by_self_registration(split_channels(white), Affine{}, 1, empty));
}

TEST(SelfregReader, AnExtraPrintedRowBelowTheGridIsDropped) {
    // Six printed rows under a five-row template: the end row that sits worse on the grid goes.
    const DigitGridField f = grid(3, 5);
    DigitGridField printed = grid(3, 6);
    Image page = colour_page(printed, 0, 0, {1, 2, 3});
    const auto reading = read_field_by_self_registration(split_channels(page), Affine{}, 1, f);
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->value, "123");
    EXPECT_NEAR(reading->columns[2].bubbles[4].y_px, 100 + 4 * 28, 1);
}

}  // namespace
}  // namespace lumora::omr

namespace lumora::omr {
namespace {

TEST(SelfregReader, ATemplateCountingColumnsRightToLeftKeepsItsColumnOrder) {
    // bottom_right left of top_left: column 0 is the rightmost column of the page.
    DigitGridField f = grid(4, 5);
    std::swap(f.top_left.x, f.bottom_right.x);
    const Image page = colour_page(f, 0, 0, {3, 0, 4, 1});
    const auto reading = read_field_by_self_registration(split_channels(page), Affine{}, 1, f);
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->value, "3041");
    EXPECT_NEAR(reading->columns[0].bubbles[0].x_px, 190, 0.6);
}

}  // namespace
}  // namespace lumora::omr
