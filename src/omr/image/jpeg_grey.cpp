#include "omr/image/jpeg_grey.hpp"

#include <algorithm>
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

#include "omr/image/image_codec.hpp"
#include "omr/image/image_convert.hpp"

namespace lumora::omr {
namespace {

// libjpeg reports errors by calling error_exit, which must not return: it jumps back to the
// decode's setjmp. Warnings about corrupt data end the decode too (TurboJPEG fails on them as well).
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

[[noreturn]] void on_error(j_common_ptr info) { std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1); }

void on_message(j_common_ptr info, int level) {
    if (level < 0) on_error(info);
}

// Rows decoded before they are converted: a band of a 400 dpi A4 page is about 150 KB of colour.
constexpr JDIMENSION kBandRows = 16;

}  // namespace

Status decode_colour_jpeg_with_grey(const std::uint8_t* data, std::size_t size, Image& rgb, Image& grey) {
    // Everything the error path touches is made before setjmp: a jump back must skip no constructor.
    jpeg_decompress_struct info{};
    ErrorManager err{};
    JSAMPROW rows[kBandRows];
    info.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = on_error;
    err.pub.emit_message = on_message;
    if (setjmp(err.jump) != 0) {
        jpeg_destroy_decompress(&info);
        return fail("the JPEG cannot be decoded here");
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    const bool colour = info.num_components == 3 && (info.jpeg_color_space == JCS_YCbCr || info.jpeg_color_space == JCS_RGB);
    if (!colour || !check_pixel_limit(info.image_width, info.image_height)) {
        jpeg_destroy_decompress(&info);
        return fail("not a colour JPEG within the pixel limit");
    }
    // TurboJPEG's settings for an RGB decode at full size; the rest are libjpeg's defaults there too.
    info.out_color_space = JCS_EXT_RGB;
    jpeg_start_decompress(&info);
    const std::uint32_t w = info.output_width, h = info.output_height;
    rgb.width = grey.width = w;
    rgb.height = grey.height = h;
    rgb.channels = 3;
    grey.channels = 1;
    rgb.pixels.resize(std::size_t(w) * h * 3);
    grey.pixels.resize(std::size_t(w) * h);
    while (info.output_scanline < h) {
        const JDIMENSION first = info.output_scanline;
        const JDIMENSION wanted = std::min<JDIMENSION>(kBandRows, h - first);
        for (JDIMENSION k = 0; k < wanted; ++k) rows[k] = rgb.pixels.data() + std::size_t(first + k) * w * 3;
        const JDIMENSION got = jpeg_read_scanlines(&info, rows, wanted);
        if (got == 0) on_error(reinterpret_cast<j_common_ptr>(&info));  // the data ran out
        rgb_to_grey(rgb.pixels.data() + std::size_t(first) * w * 3, std::size_t(got) * w,
                    grey.pixels.data() + std::size_t(first) * w);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return ok_status();
}

}  // namespace lumora::omr
