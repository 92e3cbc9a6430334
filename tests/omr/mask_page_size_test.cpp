/*
 * Checks how page_box and effective_resources find values that a PDF page may take from its
 * ancestors. Each case parses small dictionaries from text, page_under links them through /Parent,
 * and the lookup's answer is compared with the expected one. Everything stays in memory, and the
 * fallback for a box that cannot be found or read is A4, 595 by 842.
 */
#include "omr/pdf/pdf_page_tree.hpp"

#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>

namespace lumora::omr {
namespace {

QPDFObjectHandle dict(const std::string& text) { return QPDFObjectHandle::parse(text); }

// A page whose ancestors, from its parent upwards, are `ancestors`.
QPDFObjectHandle page_under(QPDFObjectHandle page, std::vector<QPDFObjectHandle> ancestors) {
    // Handles share the object they refer to, so replacing a key through `child` edits the page or
    // node itself, and `page` comes back linked to the whole chain.
    auto child = page;
    for (auto& node : ancestors) {
        child.replaceKey("/Parent", node);
        child = node;
    }
    return page;
}

std::vector<QPDFObjectHandle> plain_nodes(int count) {
    std::vector<QPDFObjectHandle> nodes;
    // Each node is parsed anew, because copies of one handle would be the same node and the chain
    // would point at itself.
    for (int i = 0; i < count; ++i) nodes.push_back(dict("<< /Type /Pages >>"));
    return nodes;
}

TEST(PageBox, FirstFourElementMediaBoxUpThePageTree) {
    const struct {
        const char* what;
        const char* page;
        const char* parent;
        PageBox box;
    } cases[] = {
        {"integers on the page", "<< /MediaBox [0 0 300 400] >>", "<< >>", {0, 0, 300, 400}},
        {"reals and an offset origin", "<< /MediaBox [10.5 20 310.5 420.25] >>", "<< >>", {10.5f, 20, 300, 400.25f}},
        {"inherited from the parent", "<< >>", "<< /MediaBox [0 0 612 792] >>", {0, 0, 612, 792}},
        {"the page's own wins", "<< /MediaBox [0 0 100 200] >>", "<< /MediaBox [0 0 612 792] >>", {0, 0, 100, 200}},
        {"3 elements are passed over", "<< /MediaBox [0 0 300] >>", "<< /MediaBox [0 0 612 792] >>", {0, 0, 612, 792}},
        {"a non-array is passed over", "<< /MediaBox /Letter >>", "<< /MediaBox [0 0 612 792] >>", {0, 0, 612, 792}},
        {"a non-number element gives A4", "<< /MediaBox [0 0 /W 400] >>", "<< /MediaBox [0 0 612 792] >>", a4_page_box},
        {"nowhere gives A4", "<< >>", "<< >>", a4_page_box},
        {"corners in the other order", "<< /MediaBox [300 400 10 0] >>", "<< >>", {10, 0, 290, 400}},
    };
    for (const auto& c : cases) {
        // Sizes are differences between sorted corners: [300 400 10 0] gives left 10, bottom 0,
        // width 300 - 10 = 290 and height 400.
        const auto box = page_box(page_under(dict(c.page), {dict(c.parent)}));
        EXPECT_FLOAT_EQ(box.left, c.box.left) << c.what;
        EXPECT_FLOAT_EQ(box.bottom, c.box.bottom) << c.what;
        EXPECT_FLOAT_EQ(box.width, c.box.width) << c.what;
        EXPECT_FLOAT_EQ(box.height, c.box.height) << c.what;
    }
}

TEST(PageBox, SearchStopsAfter32Ancestors) {
    for (int depth : {1, 31, 32, 33, 40}) {
        auto nodes = plain_nodes(depth);
        // The last node is the farthest ancestor, so at depth 32 the box is just within reach,
        // while at 33 the search gives up and returns A4's width of 595.
        nodes.back().replaceKey("/MediaBox", dict("[0 0 500 700]"));
        EXPECT_EQ(page_box(page_under(dict("<< >>"), nodes)).width, depth <= 32 ? 500 : 595) << depth;
    }
}

TEST(PageBox, IndirectBoxAndCyclicParents) {
    QPDF pdf;
    pdf.emptyPDF();
    auto box = pdf.makeIndirectObject(dict("[0 0 200 100]"));
    auto page = dict("<< >>");
    page.replaceKey("/MediaBox", box);
    EXPECT_EQ(page_box(page).width, 200);

    // A page tree that loops back on itself ends at the depth limit.
    auto a = pdf.makeIndirectObject(dict("<< /Type /Pages >>"));
    auto b = pdf.makeIndirectObject(dict("<< /Type /Pages >>"));
    a.replaceKey("/Parent", b);
    b.replaceKey("/Parent", a);
    auto orphan = dict("<< >>");
    orphan.replaceKey("/Parent", a);
    // Neither node in the loop has a box, so 842 is A4's height.
    EXPECT_EQ(page_box(orphan).height, 842);
}

TEST(EffectiveResources, NearestNodeStatingResourcesDecides) {
    const struct {
        const char* what;
        const char* page;
        const char* parent;
        const char* expected;  // unparsed, or "null"
    } cases[] = {
        {"own dictionary", "<< /Resources << /A 1 >> >>", "<< /Resources << /B 2 >> >>", "<< /A 1 >>"},
        {"inherited", "<< >>", "<< /Resources << /B 2 >> >>", "<< /B 2 >>"},
        {"none", "<< >>", "<< >>", "null"},
        {"own value of another kind", "<< /Resources 5 >>", "<< /Resources << /B 2 >> >>", "null"},
    };
    for (const auto& c : cases) {
        auto resources = effective_resources(page_under(dict(c.page), {dict(c.parent)}));
        // A missing dictionary unparses as "null", so found and absent results can be compared as
        // text.
        EXPECT_EQ(resources.unparse(), c.expected) << c.what;
    }
}

}  // namespace
}  // namespace lumora::omr
