/*
 * Overwrites the band's pixels in a raw sample buffer, in place. The length check comes first,
 * then the cover's bounds narrow the loops, and each pixel centre that passes the cover test gets
 * its samples written at their bit depth.
 */
#include "omr/mask/sample_band.hpp"

#include <algorithm>
#include <cmath>

namespace lumora::omr {
namespace {

void put_sample(std::uint8_t* row, std::size_t index, int bits, std::uint16_t value) {
    switch (bits) {
        case 8: row[index] = std::uint8_t(value); return;
        case 16:
            // High byte first, whatever the host's byte order.
            row[2 * index] = std::uint8_t(value >> 8);
            row[2 * index + 1] = std::uint8_t(value);
            return;
        default: {
            // Packed samples, the first in the byte's high bits.
            const std::size_t bit = index * std::size_t(bits);
            // For 2-bit samples, index 5 starts at bit 10: byte 1, shift 4, mask 0x30. The other
            // samples in that byte keep their bits.
            const int shift = 8 - bits - int(bit % 8);
            const auto mask = std::uint8_t(((1u << bits) - 1) << shift);
            std::uint8_t& byte = row[bit / 8];
            byte = std::uint8_t((byte & ~mask) | ((value << shift) & mask));
        }
    }
}

}  // namespace

Status clear_sample_band(std::string& samples, std::uint32_t width, std::uint32_t height, const SampleFormat& format,
                         const BandCover& cover) {
    const std::size_t per_pixel = std::size_t(format.components);
    const std::size_t stride = (std::size_t(width) * per_pixel * std::size_t(format.bits) + 7) / 8;
    // Dividing avoids overflow in stride times height, and the minimum of 1 avoids division by
    // zero at width 0.
    if (samples.size() / std::max<std::size_t>(stride, 1) < height) {
        return fail("image data holds " + std::to_string(samples.size()) + " bytes where " + std::to_string(width) + "x" +
                    std::to_string(height) + " pixels need " + std::to_string(stride * height));
    }
    if (!cover.any()) return ok_status();
    const PixelBox& box = cover.bounds();
    // Rounded outwards and clipped to the image: 10.4 to 20.2 gives rows 10 to 20.
    const auto y0 = std::uint32_t(std::max(0.0, std::floor(box.y0))), y1 = std::uint32_t(std::min(double(height), std::ceil(box.y1)));
    const auto x0 = std::uint32_t(std::max(0.0, std::floor(box.x0))), x1 = std::uint32_t(std::min(double(width), std::ceil(box.x1)));
    for (std::uint32_t y = y0; y < y1; ++y) {
        auto* row = reinterpret_cast<std::uint8_t*>(samples.data()) + std::size_t(y) * stride;
        for (std::uint32_t x = x0; x < x1; ++x) {
            if (!cover.touches(x + 0.5, y + 0.5, 0, 0)) continue;
            for (std::size_t k = 0; k < per_pixel; ++k) {
                // Needs one white entry per component.
                put_sample(row, std::size_t(x) * per_pixel + k, format.bits, format.white[k]);
            }
        }
    }
    return ok_status();
}

}  // namespace lumora::omr
