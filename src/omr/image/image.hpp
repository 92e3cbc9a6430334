// Images are value types: width, height, channel count and contiguous row-major bytes.
// Views are cheap windows into them (no copy) for routines that work on part of a page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumora::omr {

struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t channels = 1;  // 1 grey, 3 RGB
    std::vector<std::uint8_t> pixels;

    Image() = default;
    Image(std::uint32_t w, std::uint32_t h, std::uint32_t c, std::uint8_t fill = 0)
        : width(w), height(h), channels(c), pixels(std::size_t(w) * h * c, fill) {}

    bool empty() const { return width == 0 || height == 0; }
    std::size_t stride() const { return std::size_t(width) * channels; }
    std::uint8_t* row(std::uint32_t y) { return pixels.data() + y * stride(); }
    const std::uint8_t* row(std::uint32_t y) const { return pixels.data() + y * stride(); }
    std::uint8_t& at(std::uint32_t x, std::uint32_t y, std::uint32_t c = 0) { return row(y)[x * channels + c]; }
    std::uint8_t at(std::uint32_t x, std::uint32_t y, std::uint32_t c = 0) const { return row(y)[x * channels + c]; }
};

// A position in page pixels (sub-pixel).
struct PointF {
    double x = 0;
    double y = 0;
};

// A non-owning window into an image's bytes; stride counts bytes between rows.
struct ImageView {
    const std::uint8_t* data = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t channels = 1;
    std::size_t stride = 0;

    ImageView() = default;
    ImageView(const Image& img) // NOLINT: implicit view of a whole image
        : data(img.pixels.data()), width(img.width), height(img.height), channels(img.channels), stride(img.stride()) {}

    const std::uint8_t* row(std::uint32_t y) const { return data + y * stride; }
    std::uint8_t at(std::uint32_t x, std::uint32_t y, std::uint32_t c = 0) const { return row(y)[x * channels + c]; }
    ImageView window(std::uint32_t x0, std::uint32_t y0, std::uint32_t w, std::uint32_t h) const {
        ImageView v = *this;
        v.data = data + y0 * stride + std::size_t(x0) * channels;
        v.width = w;
        v.height = h;
        return v;
    }
};

}  // namespace lumora::omr
