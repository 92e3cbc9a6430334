#include "omr/image_convert.hpp"

namespace lumora::omr {

void convert_to_grey(const Image& page, Image& out) {
    const std::size_t pixels = std::size_t(page.width) * page.height;
    out.width = page.width;
    out.height = page.height;
    out.channels = 1;
    out.pixels.resize(pixels);
    if (page.channels == 1) {
        std::copy(page.pixels.begin(), page.pixels.begin() + static_cast<std::ptrdiff_t>(pixels), out.pixels.begin());
        return;
    }
    const std::uint8_t* in = page.pixels.data();
    std::uint8_t* grey = out.pixels.data();
    for (std::size_t i = 0; i < pixels; ++i, in += 3) grey[i] = bt709_luma(in[0], in[1], in[2]);
}

Image to_grey(const Image& page) {
    Image out;
    convert_to_grey(page, out);
    return out;
}

Image to_rgb(const Image& page) {
    if (page.channels == 3) return page;
    Image out(page.width, page.height, 3);
    const std::size_t pixels = std::size_t(page.width) * page.height;
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint8_t v = page.pixels[i];
        out.pixels[3 * i] = out.pixels[3 * i + 1] = out.pixels[3 * i + 2] = v;
    }
    return out;
}

void cmyk_to_rgb(const std::uint8_t* cmyk, std::size_t pixels, std::uint8_t* rgb) {
    for (std::size_t i = 0; i < pixels; ++i, cmyk += 4, rgb += 3) {
        const unsigned k = 255u - cmyk[3];
        rgb[0] = static_cast<std::uint8_t>((255u - cmyk[0]) * k / 255u);
        rgb[1] = static_cast<std::uint8_t>((255u - cmyk[1]) * k / 255u);
        rgb[2] = static_cast<std::uint8_t>((255u - cmyk[2]) * k / 255u);
    }
}

}  // namespace lumora::omr
