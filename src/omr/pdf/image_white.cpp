/*
 * Works out from an image's dictionary which stored sample value shows white in each component.
 * The colour space, or the role for masks, is first reduced to a Space holding the white values on
 * the decoded scale; image_white then runs the Decode mapping backwards to get stored samples.
 * colour_space sorts by family and hands palettes to indexed_space, which in turn uses
 * device_space to learn what white is in the palette's base.
 */
#include "omr/pdf/image_white.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace lumora::omr {
namespace {

// A colour space reduced to what clearing needs: its component count, the value in each
// component's own range that shows white, and that range's upper end when no Decode is given.
struct Space {
    int components = 1;
    std::vector<double> white;
    double default_max = 1;  // Indexed: 2^bits − 1
};

Result<Space> device_space(const std::string& name) {
    if (name == "/DeviceGray" || name == "/CalGray" || name == "/G") return Space{1, {1}, 1};
    if (name == "/DeviceRGB" || name == "/CalRGB" || name == "/RGB") return Space{3, {1, 1, 1}, 1};
    // Ink amounts, so white is no ink: 0 in each component, where grey and RGB have 1.
    if (name == "/DeviceCMYK" || name == "/CMYK") return Space{4, {0, 0, 0, 0}, 1};
    return fail("unsupported image colour space " + name);
}

// The palette index whose colour is nearest white.
Result<Space> indexed_space(QPDFObjectHandle cs, int bits) {
    if (cs.getArrayNItems() < 4) return fail("malformed Indexed colour space");
    QPDFObjectHandle base = cs.getArrayItem(1);
    // A base given as an array is judged by its family name alone, so its other entries, such as a
    // white point, play no part.
    if (base.isArray() && base.getArrayNItems() > 0) base = base.getArrayItem(0);
    if (!base.isName()) return fail("unsupported Indexed base colour space");
    auto base_space = device_space(base.getName());
    if (!base_space) return base_space;
    QPDFObjectHandle hival = cs.getArrayItem(2), lookup = cs.getArrayItem(3);
    if (!hival.isInteger()) return fail("malformed Indexed colour space");
    std::string table;
    if (lookup.isString()) table = lookup.getStringValue();
    else if (lookup.isStream()) {
        auto data = lookup.getStreamData(qpdf_dl_generalized);
        table.assign(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
    } else {
        return fail("malformed Indexed colour space");
    }
    const int n = base_space->components;
    // `hival` is the highest index, hence the + 1. The table may hold less than it promises: 255
    // with a 30-byte RGB table gives 10 entries, which keeps the loop inside the table.
    const long long entries = std::min<long long>(hival.getIntValue() + 1, (long long)(table.size() / std::size_t(n)));
    if (entries <= 0) return fail("empty Indexed palette");
    long long best = 0;
    double best_distance = INFINITY;
    for (long long i = 0; i < entries; ++i) {
        double distance = 0;
        for (int k = 0; k < n; ++k) {
            const double v = static_cast<unsigned char>(table[std::size_t(i * n + k)]) / 255.0;
            // The distance is the sum of the differences per component: RGB 250, 250, 250 lies 3 ·
            // 5/255, about 0.06, from white.
            distance += std::fabs(v - base_space->white[std::size_t(k)]);
        }
        // The strict comparison keeps the lowest index when entries tie, as with a palette that
        // lists white twice.
        if (distance < best_distance) best_distance = distance, best = i;
    }
    // Samples are palette indices, so the range ends at the largest sample and the default mapping
    // changes nothing: at 4 bits, index 9 comes out as sample 9.
    return Space{1, {double(best)}, double((1 << bits) - 1)};
}

Result<Space> colour_space(QPDFObjectHandle cs, int bits) {
    if (cs.isName()) return device_space(cs.getName());
    if (!cs.isArray() || cs.getArrayNItems() == 0 || !cs.getArrayItem(0).isName()) {
        return fail("image has no usable colour space");
    }
    const std::string family = cs.getArrayItem(0).getName();
    if (family == "/CalGray" || family == "/CalRGB") return device_space(family);
    // The profile itself is not read; its component count picks the device space that stands in
    // for it.
    if (family == "/ICCBased" && cs.getArrayNItems() > 1 && cs.getArrayItem(1).isStream()) {
        auto n = cs.getArrayItem(1).getDict().getKey("/N");
        if (n.isInteger() && n.getIntValue() == 1) return device_space("/DeviceGray");
        if (n.isInteger() && n.getIntValue() == 3) return device_space("/DeviceRGB");
        if (n.isInteger() && n.getIntValue() == 4) return device_space("/DeviceCMYK");
        return fail("unsupported ICC profile component count");
    }
    if (family == "/Indexed" || family == "/I") return indexed_space(cs, bits);
    // A tint of 0 lays down no colorant, which leaves white; DeviceN below does the same for each
    // of its components.
    if (family == "/Separation") return Space{1, {0}, 1};
    if (family == "/DeviceN" && cs.getArrayNItems() > 1 && cs.getArrayItem(1).isArray()) {
        const int n = cs.getArrayItem(1).getArrayNItems();
        if (n < 1 || n > 32) return fail("unsupported DeviceN colour space");
        return Space{n, std::vector<double>(std::size_t(n), 0.0), 1};
    }
    return fail("unsupported image colour space " + family);
}

}  // namespace

Result<SampleFormat> image_white(QPDFObjectHandle dict, ImageRole role) {
    QPDFObjectHandle image_mask = dict.getKey("/ImageMask");
    const bool stencil = role == ImageRole::StencilMask || (image_mask.isBool() && image_mask.getBoolValue());
    int bits = 1;
    // A stencil may leave the depth out and then keeps 1 bit; any other image must state it.
    if (!stencil || dict.getKey("/BitsPerComponent").isInteger()) {
        auto bpc = dict.getKey("/BitsPerComponent");
        if (!bpc.isInteger()) return fail("image has no BitsPerComponent");
        bits = int(bpc.getIntValue());
    }
    // Must come before colour_space and max_sample, which shift by `bits`. The largest depth, 16,
    // gives samples up to 65535, which still fit the uint16_t results.
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16) {
        return fail("unsupported bits per component " + std::to_string(bits));
    }
    Space space;
    if (stencil) {
        // Sample 1 leaves the page unpainted (Decode [0 1]); Decode [1 0] turns that round.
        space = Space{1, {1}, 1};
    } else if (role == ImageRole::SoftMask) {
        space = Space{1, {1}, 1};  // fully opaque
    } else {
        auto found = colour_space(dict.getKey("/ColorSpace"), bits);
        if (!found) return Error{found.error()};
        space = *found;
    }
    const double max_sample = double((1u << bits) - 1);
    QPDFObjectHandle decode = dict.getKey("/Decode");
    // An array too short for all components is ignored as a whole; a pair that is not numeric
    // falls back to the default for its component alone.
    const bool has_decode = decode.isArray() && decode.getArrayNItems() >= 2 * space.components;
    SampleFormat format{space.components, bits, {}};
    for (int k = 0; k < space.components; ++k) {
        // For 8-bit grey the default 0 to 1 puts white at sample 255, and Decode [1 0] puts it at
        // 0. When both ends are equal all samples read the same, so 0 is used and the division by
        // zero is avoided.
        double lo = 0, hi = space.default_max;
        if (has_decode && decode.getArrayItem(2 * k).isNumber() && decode.getArrayItem(2 * k + 1).isNumber()) {
            lo = decode.getArrayItem(2 * k).getNumericValue();
            hi = decode.getArrayItem(2 * k + 1).getNumericValue();
        }
        // Sample s reads as lo + s·(hi − lo)/max; take the sample nearest the white value.
        double s = hi == lo ? 0 : (space.white[std::size_t(k)] - lo) / (hi - lo) * max_sample;
        // The clamp covers ranges that stop short of white: Decode [0 0.5] at 8 bits gives 510,
        // which is held to 255, the lightest sample there is.
        format.white.push_back(std::uint16_t(std::clamp(std::round(s), 0.0, max_sample)));
    }
    return format;
}

}  // namespace lumora::omr
