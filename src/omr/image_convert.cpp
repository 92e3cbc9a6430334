#include "omr/image_convert.hpp"

#include "omr/vector_clones.hpp"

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
    rgb_to_grey(page.pixels.data(), pixels, out.pixels.data());
}

LUMORA_VECTOR_CLONES void rgb_to_grey(const std::uint8_t* rgb, std::size_t pixels, std::uint8_t* grey) {
    // bt709_luma in single precision, which the compiler vectorises: the weighted sum n is an
    // integer below 2^22 and exact in a float; (n + 0.5) · 0.0001f lies within 1.5e-5 of
    // n / 10000 + 0.00005, so truncating it gives n / 10000 truncated for every n (a test checks
    // all 2^24 colours).
    for (std::size_t i = 0; i < pixels; ++i) {
        const float n = 2126.0f * float(rgb[3 * i]) + 7152.0f * float(rgb[3 * i + 1]) + 722.0f * float(rgb[3 * i + 2]);
        grey[i] = static_cast<std::uint8_t>(static_cast<std::int32_t>((n + 0.5f) * 0.0001f));
    }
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
