// Clearing the identity band of a B-copy page in the page's images themselves, so that what lies
// under the white band cannot be read back by extracting an image from the masked copy.
#pragma once

#include <qpdf/QPDFObjectHandle.hh>

#include "base/result.hpp"
#include "omr/mask/mask_content.hpp"

namespace lumora::omr {

// Every image the page draws (directly or through form XObjects, with its placement on the page)
// that reaches into `band` is replaced, in `resources`, by a copy whose pixels under the band are
// white: JPEG stays JPEG (cleared in its coefficients), other images are rewritten unfiltered when
// they were, Flate-compressed otherwise; soft and stencil masks are cleared with them. Original
// objects are never changed, so other pages that draw them keep them as they were, and an
// original nothing else refers to is no longer reachable.
//
// `resources` must be the page's own direct copy of its resource dictionary; its XObject
// dictionary is replaced by an edited copy when something changes. Fails, with a text naming the
// image, when an image under the band cannot be decoded or rewritten, or an inline image lies
// under the band.
Status redact_band_images(QPDFObjectHandle page, QPDFObjectHandle resources, const Region& band);

}  // namespace lumora::omr
