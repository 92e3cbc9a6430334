// Connected components (8-connected) of a binary mask, found run by run: a run is a horizontal
// stretch of set pixels in one row, and a run touching a run of the row above (overlapping columns,
// or meeting at a corner) joins its component. Used by the dark blob finder and by the
// self-registration reader's colour mask.
#pragma once

#include <cstdint>
#include <vector>

namespace lumora::omr {

// Summary of one component; coordinates are relative to the mask's first pixel.
struct ComponentStats {
    std::uint64_t count = 0;      // pixels
    double sum_x = 0, sum_y = 0;  // sums of the pixels' coordinates (exact: integers well below 2^53)
    std::uint32_t min_x = 0, max_x = 0, min_y = 0, max_y = 0;
};

// A binary mask: one byte per pixel, 0 (unset) or 1 (set), rows `stride` bytes apart.
struct BinaryMask {
    const std::uint8_t* data = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::size_t stride = 0;
};

// A binary mask as bits: pixel x of row y is bit x % 64 of word y × words_per_row + x / 64. Bits
// past the end of a row are clear.
struct BitMask {
    const std::uint64_t* words = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::size_t words_per_row = 0;
};

// Words a row of `width` pixels takes as bits.
inline std::size_t bit_words(std::uint32_t width) { return (std::size_t(width) + 63) / 64; }

// One row of a byte mask (each byte 0 or 1) as bit_words(w) words, bits past the end clear.
void pack_mask_row(const std::uint8_t* row, std::uint32_t w, std::uint64_t* words);

// One row of grey pixels as bit_words(w) words: set where lowest ≤ grey ≤ highest (lowest ≤
// highest), bits past the end clear.
void range_mask_bits(const std::uint8_t* row, std::uint32_t w, std::uint8_t lowest, std::uint8_t highest,
                     std::uint64_t* words);

// The same for the h rows of a window starting at `first_row`, rows `stride` bytes apart, into
// words_per_row words per row (at least bit_words(w)).
void range_mask_rows(const std::uint8_t* first_row, std::size_t stride, std::uint32_t w, std::uint32_t h,
                     std::uint8_t lowest, std::uint8_t highest, std::uint64_t* words, std::size_t words_per_row);

// The components of the set pixels, in the raster order of each component's first pixel. `out` is
// cleared first; its buffer (and this thread's working buffers) are reused from call to call.
void label_components(const BitMask& mask, std::vector<ComponentStats>& out);
void label_components(const BinaryMask& mask, std::vector<ComponentStats>& out);

}  // namespace lumora::omr
