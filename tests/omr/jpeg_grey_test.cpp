// The colour JPEG decoded with its grey image at once, against its definition: TurboJPEG's decode
// (decode_image) followed by convert_to_grey, byte for byte, for every chroma subsampling, both
// colour models, progressive files and sizes that end in part of a band; and the JPEGs it leaves to
// the ordinary decode (grey, CMYK, damaged).
#include "omr/image/jpeg_grey.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <jpeglib.h>

#include "omr/image/image_codec.hpp"
#include "omr/image/image_convert.hpp"

namespace lumora::omr {
namespace {

// A colour picture with smooth areas, edges and noise, so every stage of the decoder has work.
std::vector<std::uint8_t> picture(int width, int height, int channels) {
    std::vector<std::uint8_t> pixels(std::size_t(width) * height * channels);
    // The fixed seed makes the picture the same for equal arguments on every run, so a failing
    // case can be repeated.
    std::uint32_t state = 7;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                // Unsigned arithmetic wraps modulo 2^32, as this generator needs; only the top
                // three bits are used below, adding noise of 0 to 7.
                state = state * 1664525u + 1013904223u;
                // The gradient has a different slope in each channel (x + 3y, 2x + 2y, 3x + y,
                // then 4x for a fourth), so the picture has real colour and swapped channels would
                // show.
                const int smooth = (x * (c + 1) + y * (3 - c)) % 256;
                // A checkerboard of cells 9 wide and 7 high: (9, 0) gets 90, while (9, 7) gets 0
                // again.
                const int edge = ((x / 9 + y / 7) % 2) * 90;
                // The sum can reach 255 + 90 + 7 = 352, which wraps to 96 and gives further hard
                // edges.
                pixels[(std::size_t(y) * width + x) * channels + c] = std::uint8_t((smooth + edge + (state >> 29)) % 256);
            }
        }
    }
    return pixels;
}

// libjpeg's encoder, which can store RGB as it is (TurboJPEG's always converts to YCbCr).
std::string encode(const std::vector<std::uint8_t>& pixels, int width, int height, int channels, J_COLOR_SPACE stored,
                   int h_sampling, int v_sampling, bool progressive) {
    jpeg_compress_struct info{};
    jpeg_error_mgr err{};
    // The standard handler's fatal error exit ends the process, so a failed encode returns nothing
    // to the caller.
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // With a null buffer and size zero, libjpeg allocates the output itself and grows it as
    // needed; the caller has to free it.
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = channels;
    info.in_color_space = channels == 1 ? JCS_GRAYSCALE : channels == 3 ? JCS_RGB : JCS_CMYK;
    jpeg_set_defaults(&info);
    // The order matters: the defaults depend on in_color_space and choose a stored model
    // themselves, and setting the model resets the sampling factors, so those are changed only
    // afterwards.
    jpeg_set_colorspace(&info, stored);
    // Only the first component (luma) changes and chroma stays at 1 × 1, so 2, 2 gives 4:2:0, 2, 1
    // gives 4:2:2 and 1, 2 gives 4:4:0. For other models the sampling arguments are ignored.
    if (stored == JCS_YCbCr) {
        info.comp_info[0].h_samp_factor = h_sampling;
        info.comp_info[0].v_samp_factor = v_sampling;
    }
    jpeg_set_quality(&info, 85, TRUE);
    // The scan script is built from the component count and stored model, so both must be set by
    // now.
    if (progressive) jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    const std::size_t stride = std::size_t(width) * channels;
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + info.next_scanline * stride);
        jpeg_write_scanlines(&info, &row, 1);
    }
    // Finishing flushes the last bytes and sets the final out and size; destroying the compressor
    // leaves that buffer alone, so it can still be copied and then freed.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string jpeg(reinterpret_cast<const char*>(out), size);
    std::free(out);
    return jpeg;
}

const std::uint8_t* bytes(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

TEST(ColourJpegWithGrey, GivesTurboJpegsColourAndConvertToGreysGrey) {
    // A block row covers 8 lines times the vertical sampling factor: 157 lines at 4:2:0 are nine
    // rows of 16 and 13 lines over, while 64 lines at 4:2:2 divide evenly.
    const struct {
        const char* name;
        int width, height;
        J_COLOR_SPACE stored;
        int h_sampling, v_sampling;
        bool progressive;
    } cases[] = {
        {"4:2:0", 203, 157, JCS_YCbCr, 2, 2, false},
        {"4:2:2", 200, 64, JCS_YCbCr, 2, 1, false},
        {"4:4:4", 97, 33, JCS_YCbCr, 1, 1, false},
        {"4:4:0", 64, 81, JCS_YCbCr, 1, 2, false},
        {"4:2:0 progressive", 131, 70, JCS_YCbCr, 2, 2, true},
        {"stored as RGB", 120, 45, JCS_RGB, 1, 1, false},
        {"one row", 50, 1, JCS_YCbCr, 2, 2, false},
        {"a band and a row", 17, 17, JCS_YCbCr, 2, 2, false},
    };
    for (const auto& c : cases) {
        const std::string jpeg =
            encode(picture(c.width, c.height, 3), c.width, c.height, 3, c.stored, c.h_sampling, c.v_sampling, c.progressive);
        Image expected, expected_grey;
        ASSERT_TRUE(decode_image(bytes(jpeg), jpeg.size(), expected)) << c.name;
        convert_to_grey(expected, expected_grey);
        Image rgb(3, 3, 1, 9), grey(500, 500, 1, 9);  // stale buffers of other sizes, as the pool hands out
        ASSERT_TRUE(decode_colour_jpeg_with_grey(bytes(jpeg), jpeg.size(), rgb, grey)) << c.name;
        EXPECT_EQ(rgb.width, expected.width) << c.name;
        EXPECT_EQ(rgb.height, expected.height) << c.name;
        EXPECT_EQ(rgb.channels, 3u) << c.name;
        EXPECT_TRUE(rgb.pixels == expected.pixels) << c.name;
        EXPECT_EQ(grey.width, expected_grey.width) << c.name;
        EXPECT_EQ(grey.height, expected_grey.height) << c.name;
        EXPECT_EQ(grey.channels, 1u) << c.name;
        EXPECT_TRUE(grey.pixels == expected_grey.pixels) << c.name;
    }
}

TEST(ColourJpegWithGrey, LeavesOtherAndDamagedJpegsToTheOrdinaryDecode) {
    // The damaged inputs are prefixes of this valid colour file. Its first 20 bytes hold just the
    // start marker (2) and the JFIF segment (18), so no image size is known.
    const std::string colour = encode(picture(64, 48, 3), 64, 48, 3, JCS_YCbCr, 2, 2, false);
    const struct {
        const char* name;
        std::string jpeg;
    } cases[] = {
        {"grey", encode(picture(64, 48, 1), 64, 48, 1, JCS_GRAYSCALE, 1, 1, false)},
        {"CMYK", encode(picture(32, 16, 4), 32, 16, 4, JCS_CMYK, 1, 1, false)},
        {"cut short", colour.substr(0, colour.size() / 2)},
        {"only the header", colour.substr(0, 20)},
        {"not a JPEG", "not a jpeg at all"},
    };
    for (const auto& c : cases) {
        Image rgb, grey;
        EXPECT_FALSE(decode_colour_jpeg_with_grey(bytes(c.jpeg), c.jpeg.size(), rgb, grey)) << c.name;
    }
}

}  // namespace
}  // namespace lumora::omr
