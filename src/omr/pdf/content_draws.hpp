// What a content stream draws from outside itself: each `Do` with the name it uses and the
// transformation in force there, and each inline image. Only the graphics state stack (q, Q) and
// `cm` are followed; the transformation starts as the identity.
#pragma once

#include <string>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>

#include "omr/mask/band_cover.hpp"

namespace lumora::omr {

struct XObjectDraw {
    std::string name;  // with its slash, as in the XObject dictionary
    Affine ctm;
};

struct ContentDraws {
    std::vector<XObjectDraw> xobjects;
    std::vector<Affine> inline_images;  // each drawn into the unit square
};

// `content` is a content stream or an array of them (a page's Contents). Throws what qpdf throws
// for data it cannot read.
ContentDraws list_content_draws(QPDFObjectHandle content);

}  // namespace lumora::omr
