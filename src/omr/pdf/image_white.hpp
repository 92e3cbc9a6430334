// How an image XObject's samples are laid out, and which sample values show white (or, for the
// masks that go with an image, leave it opaque), read from the image's dictionary.
#pragma once

#include <cstdint>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>

#include "base/result.hpp"

namespace lumora::omr {

struct SampleFormat {
    int components = 1;
    int bits = 8;                      // per component: 1, 2, 4, 8 or 16
    std::vector<std::uint16_t> white;  // one sample value per component
};

// What an image is to the page: a picture in its colour space, the soft mask of one (white is
// fully opaque there), or a stencil mask (white is "not painted", whether it stands alone with
// ImageMask true or is another image's Mask).
enum class ImageRole { Picture, SoftMask, StencilMask };

// The layout and white samples of the image with dictionary `dict`. Colour spaces: DeviceGray,
// CalGray, DeviceRGB, CalRGB, DeviceCMYK, ICCBased (by N), Indexed (the palette entry nearest
// white), Separation and DeviceN (tint 0); a Decode array is honoured. Others fail.
Result<SampleFormat> image_white(QPDFObjectHandle dict, ImageRole role);

}  // namespace lumora::omr
