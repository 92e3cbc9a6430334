#include "omr/pdf/pdf_page_tree.hpp"

#include <algorithm>
#include <cmath>
#include <functional>

namespace lumora::omr {
namespace {

// The first value of `key` accepted by `accept`, on the page or up to max_inheritance_depth
// ancestors through Parent; a null object when none is.
QPDFObjectHandle find_inherited(QPDFObjectHandle node, const char* key,
                                const std::function<bool(QPDFObjectHandle&)>& accept) {
    for (int depth = 0; depth <= max_inheritance_depth && node.isDictionary(); ++depth) {
        QPDFObjectHandle value = node.getKey(key);
        if (accept(value)) return value;
        node = node.getKey("/Parent");
    }
    return QPDFObjectHandle::newNull();
}

}  // namespace

PageBox page_box(QPDFObjectHandle page) {
    auto box = find_inherited(page, "/MediaBox", [](QPDFObjectHandle& v) {
        return v.isArray() && v.getArrayNItems() == 4;
    });
    if (box.isNull()) return a4_page_box;
    float corner[4];
    for (int i = 0; i < 4; ++i) {
        auto item = box.getArrayItem(i);
        if (!item.isNumber()) return a4_page_box;
        corner[i] = static_cast<float>(item.getNumericValue());
    }
    // Corners may come in either order; the box is the rectangle they span.
    return {std::min(corner[0], corner[2]), std::min(corner[1], corner[3]), std::fabs(corner[2] - corner[0]),
            std::fabs(corner[3] - corner[1])};
}

QPDFObjectHandle effective_resources(QPDFObjectHandle page) {
    // The nearest node that states Resources decides, as for any inherited page attribute.
    auto resources = find_inherited(page, "/Resources", [](QPDFObjectHandle& v) { return !v.isNull(); });
    return resources.isDictionary() ? resources : QPDFObjectHandle::newNull();
}

}  // namespace lumora::omr
