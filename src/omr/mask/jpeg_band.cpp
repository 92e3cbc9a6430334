#include "omr/mask/jpeg_band.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include <jpeglib.h>

namespace lumora::omr {
namespace {

// libjpeg reports errors by calling error_exit, which must not return: it jumps back to the
// caller's setjmp with the message kept. Warnings about corrupt data count as errors too.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void on_error(j_common_ptr info) {
    auto* err = reinterpret_cast<ErrorManager*>(info->err);
    (*info->err->format_message)(info, err->message);
    std::longjmp(err->jump, 1);
}

void on_message(j_common_ptr info, int level) {
    if (level < 0) on_error(info);  // corrupt data: the picture would come out damaged
}

// The sample values, in the JPEG's own component model, that decode to `white`.
Result<std::array<double, 4>> component_targets(J_COLOR_SPACE space, int components,
                                                const std::vector<std::uint8_t>& white) {
    const auto expect = [&](int n) -> Status {
        if (components != n || int(white.size()) != n) {
            return fail("the JPEG has " + std::to_string(components) + " components where its colour space has " +
                        std::to_string(white.size()));
        }
        return ok_status();
    };
    const auto ycc = [](double r, double g, double b) {
        return std::array<double, 3>{0.299 * r + 0.587 * g + 0.114 * b, -0.168736 * r - 0.331264 * g + 0.5 * b + 128,
                                     0.5 * r - 0.418688 * g - 0.081312 * b + 128};
    };
    std::array<double, 4> t{};
    switch (space) {
        case JCS_GRAYSCALE:
            if (auto ok = expect(1); !ok) return Error{ok.error()};
            t[0] = white[0];
            return t;
        case JCS_RGB:
        case JCS_CMYK:
            if (auto ok = expect(space == JCS_RGB ? 3 : 4); !ok) return Error{ok.error()};
            for (std::size_t i = 0; i < white.size(); ++i) t[i] = white[i];
            return t;
        case JCS_YCbCr: {
            if (auto ok = expect(3); !ok) return Error{ok.error()};
            const auto y = ycc(white[0], white[1], white[2]);
            return std::array<double, 4>{y[0], y[1], y[2], 0};
        }
        case JCS_YCCK: {
            // YCCK holds the inverted C, M, Y as if they were R, G, B.
            if (auto ok = expect(4); !ok) return Error{ok.error()};
            const auto y = ycc(255.0 - white[0], 255.0 - white[1], 255.0 - white[2]);
            return std::array<double, 4>{y[0], y[1], y[2], double(white[3])};
        }
        default: break;
    }
    return fail("unsupported JPEG colour model " + std::to_string(int(space)));
}

// The 8×8 DCT basis as libjpeg scales it: F = T·f·Tᵀ with f level-shifted by 128, and DC = 8 × mean.
struct Dct {
    double t[8][8];
    Dct() {
        for (int k = 0; k < 8; ++k) {
            for (int n = 0; n < 8; ++n) {
                t[k][n] = (k == 0 ? std::sqrt(0.5) : 1.0) * 0.5 * std::cos((2 * n + 1) * k * M_PI / 16);
            }
        }
    }
};
const Dct& dct() {
    static const Dct d;
    return d;
}

// A block the band's edge crosses: the pixels under the band (bit y * 8 + x of `covered`) take
// `level`; the others keep their decoded values up to the new quantization.
void clear_part_of_block(JCOEF* coef, const UINT16* quant, std::uint64_t covered, double level) {
    const auto& T = dct().t;
    double f[8][8], tmp[8][8];
    // Pixels: f = Tᵀ·F·T.
    for (int v = 0; v < 8; ++v) {
        for (int x = 0; x < 8; ++x) {
            double s = 0;
            for (int u = 0; u < 8; ++u) s += double(coef[v * 8 + u]) * quant[v * 8 + u] * T[u][x];
            tmp[v][x] = s;
        }
    }
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            double s = 0;
            for (int v = 0; v < 8; ++v) s += T[v][y] * tmp[v][x];
            f[y][x] = s;
        }
    }
    // Only the change is transformed back, so the uncovered pixels move by rounding alone.
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            const bool cover = (covered >> (y * 8 + x)) & 1;
            f[y][x] = cover ? (level - 128) - f[y][x] : 0;
        }
    }
    for (int v = 0; v < 8; ++v) {
        for (int x = 0; x < 8; ++x) {
            double s = 0;
            for (int y = 0; y < 8; ++y) s += T[v][y] * f[y][x];
            tmp[v][x] = s;
        }
    }
    for (int v = 0; v < 8; ++v) {
        for (int u = 0; u < 8; ++u) {
            double s = 0;
            for (int x = 0; x < 8; ++x) s += tmp[v][x] * T[u][x];
            const double q = quant[v * 8 + u];
            const double value = std::round((double(coef[v * 8 + u]) * q + s) / q);
            coef[v * 8 + u] = JCOEF(std::clamp(value, -32767.0, 32767.0));
        }
    }
}

void fill_block(JCOEF* coef, const UINT16* quant, double level) {
    std::fill(coef, coef + DCTSIZE2, JCOEF(0));
    coef[0] = JCOEF(std::clamp(std::round(8 * (level - 128) / quant[0]), -32767.0, 32767.0));
}

// Clears the blocks of one component under the band. Component pixels are `sx` × `sy` image
// pixels. A full-resolution pixel is under the band when its centre is; a subsampled sample must
// be cleared as soon as it colours any pixel under the band, and the decoder's upsampling blends
// each one into the pixels up to one and a half samples away.
void clear_component(j_decompress_ptr src, jvirt_barray_ptr coefficients, const jpeg_component_info& comp,
                     const BandCover& cover, double level) {
    const double sx = double(src->max_h_samp_factor) / comp.h_samp_factor;
    const double sy = double(src->max_v_samp_factor) / comp.v_samp_factor;
    const double half_w = sx > 1 ? 1.5 * sx : 0, half_h = sy > 1 ? 1.5 * sy : 0;
    const PixelBox& box = cover.bounds();
    const auto block_range = [](double lo, double hi, double scale, JDIMENSION count) {
        const auto first = JDIMENSION(std::max(0.0, std::floor(lo / scale / 8) - 1));
        const auto last = JDIMENSION(std::clamp(std::ceil(hi / scale / 8) + 1, 0.0, double(count)));
        return std::pair{std::min(first, count), last};
    };
    const auto [bx0, bx1] = block_range(box.x0, box.x1, sx, comp.width_in_blocks);
    const auto [by0, by1] = block_range(box.y0, box.y1, sy, comp.height_in_blocks);
    const UINT16* quant = comp.quant_table->quantval;
    for (JDIMENSION by = by0; by < by1; ++by) {
        JBLOCKARRAY row = (*src->mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(src), coefficients, by, 1, TRUE);
        for (JDIMENSION bx = bx0; bx < bx1; ++bx) {
            std::uint64_t covered = 0;
            for (int y = 0; y < 8; ++y) {
                for (int x = 0; x < 8; ++x) {
                    const double cx = ((bx * 8 + x) + 0.5) * sx, cy = ((by * 8 + y) + 0.5) * sy;
                    if (cover.touches(cx, cy, half_w, half_h)) covered |= std::uint64_t(1) << (y * 8 + x);
                }
            }
            if (covered == 0) continue;
            if (covered == ~std::uint64_t(0)) fill_block(row[0][bx], quant, level);
            else clear_part_of_block(row[0][bx], quant, covered, level);
        }
    }
}

struct MemoryOut {
    unsigned char* data = nullptr;
    unsigned long size = 0;
    ~MemoryOut() { std::free(data); }
};

}  // namespace

Result<std::string> clear_jpeg_band(std::string_view jpeg, const std::vector<Affine>& placements, const Region& band,
                                    const std::vector<std::uint8_t>& white) {
    // Everything the error path touches is made before setjmp: a jump back must skip no constructor.
    jpeg_decompress_struct src{};
    jpeg_compress_struct dst{};
    ErrorManager err{};
    MemoryOut out;
    std::optional<BandCover> cover;
    Result<std::array<double, 4>> targets = fail("");
    src.err = jpeg_std_error(&err.pub);
    dst.err = src.err;
    err.pub.error_exit = on_error;
    err.pub.emit_message = on_message;
    if (setjmp(err.jump) != 0) {
        // Destroying a structure that was never created is harmless: its memory manager is null.
        jpeg_destroy_compress(&dst);
        jpeg_destroy_decompress(&src);
        return fail(err.message);
    }
    jpeg_create_decompress(&src);
    jpeg_mem_src(&src, reinterpret_cast<const unsigned char*>(jpeg.data()), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&src, TRUE);
    targets = component_targets(src.jpeg_color_space, src.num_components, white);
    if (!targets) {
        jpeg_destroy_decompress(&src);
        return Error{targets.error()};
    }
    jvirt_barray_ptr* coefficients = jpeg_read_coefficients(&src);
    cover.emplace(placements, band, src.image_width, src.image_height);
    if (cover->any()) {
        for (int ci = 0; ci < src.num_components; ++ci) {
            clear_component(&src, coefficients[ci], src.comp_info[ci], *cover, (*targets)[std::size_t(ci)]);
        }
    }

    jpeg_create_compress(&dst);
    jpeg_mem_dest(&dst, &out.data, &out.size);
    jpeg_copy_critical_parameters(&src, &dst);
    // Huffman tables fitted to the picture, as a scanner's encoder that cares about size would.
    dst.optimize_coding = TRUE;
    if (src.progressive_mode) jpeg_simple_progression(&dst);
    jpeg_write_coefficients(&dst, coefficients);
    jpeg_finish_compress(&dst);
    jpeg_destroy_compress(&dst);
    jpeg_finish_decompress(&src);
    jpeg_destroy_decompress(&src);
    return std::string(reinterpret_cast<const char*>(out.data), out.size);
}

}  // namespace lumora::omr
