// Page attributes that a PDF page may inherit from the nodes above it in the page tree.
#pragma once

#include <qpdf/QPDFObjectHandle.hh>

namespace lumora::omr {

// How many nodes above a page are searched for an inherited attribute.
constexpr int max_inheritance_depth = 32;

// The page's visible rectangle in PDF points: lower-left corner and size.
struct PageBox {
    float left = 0;
    float bottom = 0;
    float width = 0;
    float height = 0;
};

// An A4 page; taken when a page tree gives no usable MediaBox.
constexpr PageBox a4_page_box{0, 0, 595, 842};

// From the first 4-element MediaBox array on the page or its ancestors (other values are passed
// over): width = |x1 - x0| and height = |y1 - y0| in 32-bit floats, from the lower-left corner, or
// A4 when an element is not a number. A4 as well when no such array is found.
PageBox page_box(QPDFObjectHandle page);

// The page's Resources as it inherits them: from the page or else the nearest ancestor that has
// the key. A null object when none has it or its value is not a dictionary.
QPDFObjectHandle effective_resources(QPDFObjectHandle page);

}  // namespace lumora::omr
