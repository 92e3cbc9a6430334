#include "omr/mask/mask_content.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <initializer_list>

namespace lumora::omr {
namespace {

constexpr float cos35 = 0.81915206f;
constexpr float sin35 = 0.57357645f;

// Appends operands and an operator, one operation per line. Numbers are the shortest decimal text
// that reads back as the same 32-bit float, never in exponent form (which PDF does not have).
class ContentWriter {
public:
    ContentWriter& op(std::initializer_list<float> operands, const char* name, const char* leading_name = nullptr) {
        if (leading_name) {
            text_ += leading_name;
            text_ += ' ';
        }
        for (float x : operands) {
            if (!std::isfinite(x)) finite_ = false;
            char buf[64];
            auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
            if (ec != std::errc()) {
                finite_ = false;
                continue;
            }
            text_.append(buf, end);
            text_ += ' ';
        }
        text_ += name;
        text_ += '\n';
        return *this;
    }
    ContentWriter& raw(const char* line) {
        text_ += line;
        text_ += '\n';
        return *this;
    }

    Result<std::string> finish() && {
        if (!finite_) return fail("number is not finite");
        return std::move(text_);
    }

private:
    std::string text_;
    bool finite_ = true;
};

void write_watermark(ContentWriter& out, const Region& region) {
    auto p = place_watermark(region.width, region.height, region.y0 + region.height / 2);
    p.tx += region.x0;
    out.raw("q").raw("BT");
    out.op({p.size}, "Tf", "/F1");
    out.op({cos35, sin35, -sin35, cos35, p.tx, p.ty}, "Tm");
    out.raw("(MASKED) Tj").raw("ET").raw("Q");
}

}  // namespace

WatermarkPlacement place_watermark(float w, float h, float cy) {
    // The upper bound is applied last: in a region lower than 40/3 points it wins over the lower
    // bound, so the text stays inside the region.
    double size = 0.12 * std::min(w, h);
    size = std::max(size, 8.0);
    size = std::min(size, 0.6 * std::max(double(h), 8.0));
    // Half the estimated width of the six letters (0.62 em each), laid along the rotated baseline.
    const double half = size * 0.62 * 6 * 0.5;
    const double tx = double(w) / 2 - 0.8191520442889918 * half;
    const double ty = double(cy) - 0.573576436351046 * half;
    return {float(size), float(tx), float(ty)};
}

Region band_area(const Region& page, double fraction, MaskPosition position) {
    const double share = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
    const float height = float(share * page.height);
    const float y0 = position == MaskPosition::Bottom ? 0.0f : page.height - height;
    return {page.x0, page.y0 + y0, page.width, height};
}

Result<std::string> watermark_content(const Region& region) {
    ContentWriter out;
    write_watermark(out, region);
    return std::move(out).finish();
}

Result<std::string> band_content(const Region& band) {
    ContentWriter out;
    out.raw("q").op({1, 1, 1}, "rg").op({band.x0, band.y0, band.width, band.height}, "re").raw("f").raw("Q");
    if (band.height >= min_band_height_for_watermark) write_watermark(out, band);
    return std::move(out).finish();
}

}  // namespace lumora::omr
