#include "omr/image/image_convert.hpp"

#include <algorithm>
#include <cstring>

#include "omr/image/vector_clones.hpp"

#include "omr/image/cpu_features.hpp"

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

namespace {

// bt709_luma in single precision, which the compiler vectorises: the weighted sum n is an integer
// below 2^22 and exact in a float; (n + 0.5) · 0.0001f lies within 1.5e-5 of n / 10000 + 0.00005,
// so truncating it gives n / 10000 truncated for every n (a test checks all 2^24 colours).
LUMORA_VECTOR_CLONES void rgb_to_grey_plain(const std::uint8_t* rgb, std::size_t pixels, std::uint8_t* grey) {
    for (std::size_t i = 0; i < pixels; ++i) {
        const float n = 2126.0f * float(rgb[3 * i]) + 7152.0f * float(rgb[3 * i + 1]) + 722.0f * float(rgb[3 * i + 2]);
        grey[i] = static_cast<std::uint8_t>(static_cast<std::int32_t>((n + 0.5f) * 0.0001f));
    }
}

#ifdef LUMORA_X86_PATHS
// GCC 12's intrinsics for these conversions start from an "undefined" vector, which its own
// uninitialised-value warning then reports.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
// The same formula on 64 pixels at a time: byte permutes take the red, green and blue bytes out of
// three 64-byte loads, then sixteen pixels per float vector. The weighted sum is exact whichever
// way it is added up (whole numbers below 2^24), and the scaling is one rounded multiplication, as
// in the plain loop. Returns how many leading pixels it converted.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) std::size_t rgb_to_grey_by_permute(const std::uint8_t* rgb,
                                                                                         std::size_t pixels,
                                                                                         std::uint8_t* grey) {
    // Channel c of pixel x is byte 3x + c of the 192: in the first two loads while below 128, else
    // byte 3x + c − 64 of the last two.
    alignas(64) std::uint8_t first_pair[3][64], last_pair[3][64];
    for (int c = 0; c < 3; ++c) {
        for (int x = 0; x < 64; ++x) {
            first_pair[c][x] = std::uint8_t((3 * x + c) & 127);
            last_pair[c][x] = std::uint8_t((3 * x + c - 64) & 127);
        }
    }
    __m512i first[3], last[3];
    __mmask64 from_last[3];
    for (int c = 0; c < 3; ++c) {
        first[c] = _mm512_load_si512(first_pair[c]);
        last[c] = _mm512_load_si512(last_pair[c]);
        from_last[c] = 0;
        for (int x = 0; x < 64; ++x) {
            if (3 * x + c >= 128) from_last[c] |= __mmask64(1) << x;
        }
    }
    const __m512 red_weight = _mm512_set1_ps(2126.0f), green_weight = _mm512_set1_ps(7152.0f);
    const __m512 blue_weight = _mm512_set1_ps(722.0f), half = _mm512_set1_ps(0.5f), scale = _mm512_set1_ps(0.0001f);
    constexpr int kNearest = _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC;
    std::size_t i = 0;
    for (; i + 64 <= pixels; i += 64) {
        const std::uint8_t* p = rgb + 3 * i;
        const __m512i a = _mm512_loadu_si512(p), b = _mm512_loadu_si512(p + 64), c = _mm512_loadu_si512(p + 128);
        alignas(64) std::uint8_t channel[3][64];  // red, green, blue of the 64 pixels
        for (int k = 0; k < 3; ++k) {
            _mm512_store_si512(channel[k], _mm512_mask_blend_epi8(from_last[k], _mm512_permutex2var_epi8(a, first[k], b),
                                                                  _mm512_permutex2var_epi8(b, last[k], c)));
        }
        for (int q = 0; q < 4; ++q) {
            const auto quarter = [&](int k) __attribute__((always_inline, target("avx512f,avx512bw,avx512vbmi"))) {
                const __m128i bytes = _mm_load_si128(reinterpret_cast<const __m128i*>(channel[k] + 16 * q));
                return _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(bytes));
            };
            const __m512 n = _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(red_weight, quarter(0)),
                                                         _mm512_mul_ps(green_weight, quarter(1))),
                                           _mm512_mul_ps(blue_weight, quarter(2)));
            const __m512 scaled = _mm512_maskz_mul_round_ps(__mmask16(0xffff), _mm512_add_ps(n, half), scale, kNearest);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(grey + i + 16 * q), _mm512_cvtepi32_epi8(_mm512_cvttps_epi32(scaled)));
        }
    }
    return i;
}

// The same formula 16 pixels at a time with whole numbers: a byte permute spreads each pixel's
// red, green and blue over a 32-bit lane (the fourth byte zero), and two byte dot products give the
// weighted sum, each weight split as 128 · high + low so that both parts fit a signed byte. The sum
// is then scaled as in the plain loop (the same float, the same rounded multiplication). Each load
// takes 64 bytes for the 48 it uses, so the loop stops 16 bytes short of the end; returns how many
// leading pixels it converted.
__attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vnni"))) std::size_t rgb_to_grey_by_dots(const std::uint8_t* rgb,
                                                                                              std::size_t pixels,
                                                                                              std::uint8_t* grey) {
    alignas(64) std::uint8_t spread[64], high[64], low[64];
    static constexpr std::uint8_t kHigh[4] = {16, 55, 5, 0};   // 2126 = 16·128 + 78
    static constexpr std::uint8_t kLow[4] = {78, 112, 82, 0};  // 7152 = 55·128 + 112, 722 = 5·128 + 82
    for (int j = 0; j < 64; ++j) {
        spread[j] = std::uint8_t(3 * (j / 4) + (j % 4 < 3 ? j % 4 : 0));
        high[j] = kHigh[j % 4];
        low[j] = kLow[j % 4];
    }
    const __m512i order = _mm512_load_si512(spread), high_weights = _mm512_load_si512(high);
    const __m512i low_weights = _mm512_load_si512(low), zero = _mm512_setzero_si512();
    const __mmask64 colour_bytes = 0x7777777777777777ULL;  // the fourth byte of every lane stays zero
    const __m512 half = _mm512_set1_ps(0.5f), scale = _mm512_set1_ps(0.0001f);
    constexpr int kNearest = _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC;
    std::size_t i = 0;
    for (; 3 * (i + 16) + 16 <= 3 * pixels; i += 16) {
        const __m512i px = _mm512_maskz_permutexvar_epi8(colour_bytes, order, _mm512_loadu_si512(rgb + 3 * i));
        const __m512i sum = _mm512_add_epi32(_mm512_slli_epi32(_mm512_dpbusd_epi32(zero, px, high_weights), 7),
                                             _mm512_dpbusd_epi32(zero, px, low_weights));
        const __m512 scaled =
            _mm512_maskz_mul_round_ps(__mmask16(0xffff), _mm512_add_ps(_mm512_cvtepi32_ps(sum), half), scale, kNearest);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(grey + i), _mm512_cvtepi32_epi8(_mm512_cvttps_epi32(scaled)));
    }
    return i;
}
#pragma GCC diagnostic pop
#endif

}  // namespace

void rgb_to_grey(const std::uint8_t* rgb, std::size_t pixels, std::uint8_t* grey) {
    std::size_t done = 0;
#ifdef LUMORA_X86_PATHS
    if (cpu::has_avx512_byte_dots()) done = rgb_to_grey_by_dots(rgb, pixels, grey);
    else if (cpu::has_avx512_byte_permutes()) done = rgb_to_grey_by_permute(rgb, pixels, grey);
#endif
    rgb_to_grey_plain(rgb + 3 * done, pixels - done, grey + done);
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

void bilevel_to_grey(const std::uint8_t* rows, std::size_t stride, std::uint32_t width, std::uint32_t height,
                     std::uint8_t level0, std::uint8_t level1, Image& out) {
    out.width = width;
    out.height = height;
    out.channels = 1;
    out.pixels.resize(std::size_t(width) * height);
    // Eight grey bytes per possible byte of samples.
    std::uint8_t table[256][8];
    for (int byte = 0; byte < 256; ++byte) {
        for (int bit = 0; bit < 8; ++bit) table[byte][bit] = ((byte >> (7 - bit)) & 1) ? level1 : level0;
    }
    const std::uint32_t whole = width / 8, rest = width % 8;
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* in = rows + std::size_t(y) * stride;
        std::uint8_t* px = out.row(y);
        for (std::uint32_t i = 0; i < whole; ++i, px += 8) std::memcpy(px, table[in[i]], 8);
        if (rest) std::memcpy(px, table[in[whole]], rest);
    }
}

void box_blur_3x3(Image& grey, std::vector<std::uint16_t>& scratch) {
    const std::uint32_t w = grey.width, h = grey.height;
    if (w == 0 || h == 0) return;
    // Sums of three along each row, kept for three rows at a time: row y is written from the sums of
    // rows y − 1, y and y + 1, the last taken before row y + 1 itself is written.
    scratch.resize(3 * std::size_t(w));
    const auto row_sums = [&](std::uint32_t y, std::uint16_t* out) {
        const std::uint8_t* px = grey.row(y);
        // The two border pixels repeat themselves; the loop between them has no branch.
        out[0] = std::uint16_t(2 * px[0] + px[w > 1 ? 1 : 0]);
        for (std::uint32_t x = 1; x + 1 < w; ++x) out[x] = std::uint16_t(px[x - 1] + px[x] + px[x + 1]);
        if (w > 1) out[w - 1] = std::uint16_t(px[w - 2] + 2 * px[w - 1]);
    };
    std::uint16_t* up = scratch.data();
    std::uint16_t* mid = up + w;
    std::uint16_t* down = mid + w;
    row_sums(0, mid);
    std::copy(mid, mid + w, up);  // the row above the first is the first
    for (std::uint32_t y = 0; y < h; ++y) {
        if (y + 1 < h) row_sums(y + 1, down);
        else std::copy(mid, mid + w, down);  // the row below the last is the last
        std::uint8_t* px = grey.row(y);
        // (sum + 4) / 9 as a multiply and shift, exact for every sum of nine bytes (0 to 2295), so
        // that the loop vectorises.
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::uint32_t sum = std::uint32_t(up[x]) + mid[x] + down[x];
            px[x] = std::uint8_t((sum * 7282u + 32768u) >> 16);
        }
        std::uint16_t* spare = up;
        up = mid;
        mid = down;
        down = spare;
    }
}

}  // namespace lumora::omr
