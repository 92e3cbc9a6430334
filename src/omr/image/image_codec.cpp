/*
 * Decoding starts from the leading bytes, which choose the JPEG or PNG decoder. Both decoders read
 * the header first, check its size against the pixel limit, then size the buffers and decode.
 * Pixels go straight into the caller's image when the library can produce its layout, otherwise
 * through a temporary buffer that is converted or thinned out. Encoding runs the other way: rows
 * are laid out with filter bytes, compressed as one zlib stream and wrapped in three chunks.
 * Library handles are owned by smart pointers, so early returns release them, and no state is kept
 * between calls.
 */
#include "omr/image/image_codec.hpp"

#include <cstring>
#include <memory>
#include <vector>

#include <libdeflate.h>
#include <spng.h>
#include <turbojpeg.h>

#include "omr/image/image_convert.hpp"

namespace lumora::omr {
namespace {

struct TjCloser {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, TjCloser>;

struct SpngCloser {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using SpngHandle = std::unique_ptr<spng_ctx, SpngCloser>;

// Copies the message into a string, because the library keeps the text inside the handle, which is
// destroyed when the decoder returns.
std::string tj_error(void* handle) { return tjGetErrorStr2(handle); }

// The image's size fields are set before its pixels are decoded, so after a failure `out` may hold
// new dimensions with missing or partial pixels.
Status decode_jpeg(const std::uint8_t* data, std::size_t size, Image& out) {
    TjHandle tj(tjInitDecompress());
    // With no handle to ask, the null argument fetches the library's global error text.
    if (!tj) return fail(tjGetErrorStr2(nullptr));
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    if (tjDecompressHeader3(tj.get(), data, static_cast<unsigned long>(size), &width, &height, &subsampling,
                            &colourspace) != 0) {
        return fail(tj_error(tj.get()));
    }
    if (auto limit = check_pixel_limit(std::uint64_t(width), std::uint64_t(height)); !limit) return limit;
    const auto w = static_cast<std::uint32_t>(width);
    const auto h = static_cast<std::uint32_t>(height);
    const std::size_t pixels = std::size_t(w) * h;
    int format = TJPF_RGB;
    std::uint32_t channels = 3;
    if (colourspace == TJCS_GRAY) {
        format = TJPF_GRAY;
        channels = 1;
    } else if (colourspace == TJCS_CMYK || colourspace == TJCS_YCCK) {
        format = TJPF_CMYK;
    }
    out.width = w;
    out.height = h;
    out.channels = channels;
    // The library does not turn CMYK into RGB itself, so four bytes per pixel go to a temporary
    // buffer first. YCCK takes this path too, as the library can deliver it as CMYK. The pitch
    // argument 0 means rows without padding, which is the layout Image::stride() assumes.
    if (format == TJPF_CMYK) {
        std::vector<std::uint8_t> cmyk(pixels * 4);
        if (tjDecompress2(tj.get(), data, static_cast<unsigned long>(size), cmyk.data(), width, 0, height, format, 0) != 0) {
            return fail(tj_error(tj.get()));
        }
        out.pixels.resize(pixels * 3);
        cmyk_to_rgb(cmyk.data(), pixels, out.pixels.data());
        return ok_status();
    }
    out.pixels.resize(pixels * channels);
    // A warning (such as a truncated stream) counts as a failure: a half-decoded sheet must not be read.
    if (tjDecompress2(tj.get(), data, static_cast<unsigned long>(size), out.pixels.data(), width, 0, height, format, 0) != 0) {
        return fail(tj_error(tj.get()));
    }
    return ok_status();
}

Status decode_png(const std::uint8_t* data, std::size_t size, Image& out) {
    SpngHandle ctx(spng_ctx_new(0));
    if (!ctx) return fail("out of memory");
    if (int err = spng_set_png_buffer(ctx.get(), data, size)) return fail(spng_strerror(err));
    spng_ihdr ihdr{};
    if (int err = spng_get_ihdr(ctx.get(), &ihdr)) return fail(spng_strerror(err));
    if (auto limit = check_pixel_limit(ihdr.width, ihdr.height); !limit) return limit;
    // Set only once the header has passed the pixel limit: the library's own limits become exactly
    // this image's dimensions.
    spng_set_image_limits(ctx.get(), ihdr.width, ihdr.height);
    const bool grey = ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE || ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA;
    std::size_t decoded_size = 0;
    // Grey pages come out as 8-bit grey via the 16-bit grey-alpha form (its first byte pair is the grey
    // sample); everything else as 8-bit RGB.
    if (grey) {
        const int fmt = SPNG_FMT_GA8;
        if (int err = spng_decoded_image_size(ctx.get(), fmt, &decoded_size)) return fail(spng_strerror(err));
        std::vector<std::uint8_t> ga(decoded_size);
        if (int err = spng_decode_image(ctx.get(), ga.data(), ga.size(), fmt, SPNG_DECODE_TRNS)) {
            return fail(spng_strerror(err));
        }
        out.width = ihdr.width;
        out.height = ihdr.height;
        out.channels = 1;
        out.pixels.resize(std::size_t(ihdr.width) * ihdr.height);
        // Byte 2i + 1 is the alpha, dropped without blending: a fully transparent pixel keeps its
        // stored grey.
        for (std::size_t i = 0; i < out.pixels.size(); ++i) out.pixels[i] = ga[2 * i];
        return ok_status();
    }
    const int fmt = SPNG_FMT_RGB8;
    if (int err = spng_decoded_image_size(ctx.get(), fmt, &decoded_size)) return fail(spng_strerror(err));
    out.width = ihdr.width;
    out.height = ihdr.height;
    out.channels = 3;
    out.pixels.resize(decoded_size);
    // No transparency flag here, since RGB8 has no alpha byte to receive it.
    if (int err = spng_decode_image(ctx.get(), out.pixels.data(), out.pixels.size(), fmt, 0)) return fail(spng_strerror(err));
    return ok_status();
}

}  // namespace

// Dividing instead of multiplying keeps huge claimed sizes from overflowing, and rounding down
// loses nothing for whole numbers. At width 10000 the quotient is 12000, so height 12000 passes
// and 12001 fails. A zero width or height passes.
Status check_pixel_limit(std::uint64_t width, std::uint64_t height) {
    if (width != 0 && height > kMaxImagePixels / width) {
        return fail("image of " + std::to_string(width) + "x" + std::to_string(height) + " pixels exceeds the limit of " +
                    std::to_string(kMaxImagePixels) + " pixels");
    }
    return ok_status();
}

// Each size test comes before the bytes are read, so a short or empty buffer gives Unknown without
// reading past its end.
ImageFormat sniff_image_format(const std::uint8_t* data, std::size_t size) {
    static const std::uint8_t png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (size >= 3 && data[0] == 0xff && data[1] == 0xd8 && data[2] == 0xff) return ImageFormat::Jpeg;
    if (size >= 8 && std::memcmp(data, png_signature, 8) == 0) return ImageFormat::Png;
    return ImageFormat::Unknown;
}

Status decode_image(const std::uint8_t* data, std::size_t size, Image& out) {
    switch (sniff_image_format(data, size)) {
        case ImageFormat::Jpeg: return decode_jpeg(data, size, out);
        case ImageFormat::Png: return decode_png(data, size, out);
        case ImageFormat::Unknown: break;
    }
    return fail("the image format could not be determined");
}

namespace {

// Most significant byte first, as PNG stores its integers: 13 becomes 0, 0, 0, 13.
void put_u32(std::string& out, std::uint32_t v) {
    const char bytes[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    out.append(bytes, 4);
}

// One PNG chunk: length, type, data, and the CRC-32 of type and data.
void put_chunk(std::string& out, const char* type, const std::uint8_t* data, std::size_t size) {
    // The length counts the data alone and lies outside the checksum, which is why the CRC start
    // is noted after it; `size + 4` adds the type's four bytes.
    put_u32(out, static_cast<std::uint32_t>(size));
    const std::size_t crc_from = out.size();
    out.append(type, 4);
    out.append(reinterpret_cast<const char*>(data), size);
    put_u32(out, libdeflate_crc32(0, out.data() + crc_from, size + 4));
}

struct CompressorCloser {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

}  // namespace

Result<std::string> encode_png(const Image& image) {
    if (image.channels != 1 && image.channels != 3) return fail("unsupported channel count " + std::to_string(image.channels));
    if (image.empty()) return fail("image has no pixels");
    // Rows, each preceded by its filter type 0 (none).
    const std::size_t stride = image.stride();
    // For a 3x2 RGB image the stride is 9, so the buffer takes 20 bytes, with filter bytes at 0
    // and 10.
    std::vector<std::uint8_t> rows((stride + 1) * image.height);
    for (std::uint32_t y = 0; y < image.height; ++y) {
        rows[y * (stride + 1)] = 0;
        std::memcpy(&rows[y * (stride + 1) + 1], image.row(y), stride);
    }
    std::unique_ptr<libdeflate_compressor, CompressorCloser> compressor(libdeflate_alloc_compressor(1));
    if (!compressor) return fail("out of memory");
    std::vector<std::uint8_t> idat(libdeflate_zlib_compress_bound(compressor.get(), rows.size()));
    const std::size_t idat_size = libdeflate_zlib_compress(compressor.get(), rows.data(), rows.size(), idat.data(), idat.size());
    // The compressor returns 0 when its output does not fit; the upper bound is the largest length
    // PNG permits for one chunk.
    if (idat_size == 0 || idat_size > 0x7fffffffu) return fail("compressed image does not fit a PNG chunk");

    std::string png("\x89PNG\r\n\x1a\n", 8);
    // Signature and chunk framing take 57 bytes (8 + 25 + 12 + 12), so 64 spare bytes avoid a
    // reallocation.
    png.reserve(idat_size + 64);
    std::uint8_t ihdr[13] = {};
    // Width fills bytes 0 to 3 and height bytes 4 to 7, high byte first: 2480 is written as 0, 0,
    // 9, 176.
    for (int i = 0; i < 4; ++i) {
        ihdr[i] = std::uint8_t(image.width >> (24 - 8 * i));
        ihdr[4 + i] = std::uint8_t(image.height >> (24 - 8 * i));
    }
    ihdr[8] = 8;                               // bits per sample
    ihdr[9] = image.channels == 1 ? 0 : 2;     // grey or truecolour; compression, filter, interlace 0
    put_chunk(png, "IHDR", ihdr, sizeof ihdr);
    put_chunk(png, "IDAT", idat.data(), idat_size);
    put_chunk(png, "IEND", nullptr, 0);
    return png;
}

}  // namespace lumora::omr
