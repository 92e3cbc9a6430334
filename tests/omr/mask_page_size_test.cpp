#include "omr/pdf_page_tree.hpp"

#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>

namespace lumora::omr {
namespace {

QPDFObjectHandle dict(const std::string& text) { return QPDFObjectHandle::parse(text); }

// A page whose ancestors, from its parent upwards, are `ancestors`.
QPDFObjectHandle page_under(QPDFObjectHandle page, std::vector<QPDFObjectHandle> ancestors) {
    auto child = page;
    for (auto& node : ancestors) {
        child.replaceKey("/Parent", node);
        child = node;
    }
    return page;
}

std::vector<QPDFObjectHandle> plain_nodes(int count) {
    std::vector<QPDFObjectHandle> nodes;
    for (int i = 0; i < count; ++i) nodes.push_back(dict("<< /Type /Pages >>"));
    return nodes;
}

TEST(PageSize, FirstFourElementMediaBoxUpThePageTree) {
    const struct {
        const char* what;
        const char* page;
        const char* parent;
        float width, height;
    } cases[] = {
        {"integers on the page", "<< /MediaBox [0 0 300 400] >>", "<< >>", 300, 400},
        {"reals and an offset origin", "<< /MediaBox [10.5 20 310.5 420.25] >>", "<< >>", 300, 400.25f},
        {"inherited from the parent", "<< >>", "<< /MediaBox [0 0 612 792] >>", 612, 792},
        {"the page's own wins", "<< /MediaBox [0 0 100 200] >>", "<< /MediaBox [0 0 612 792] >>", 100, 200},
        {"3 elements are passed over", "<< /MediaBox [0 0 300] >>", "<< /MediaBox [0 0 612 792] >>", 612, 792},
        {"a non-array is passed over", "<< /MediaBox /Letter >>", "<< /MediaBox [0 0 612 792] >>", 612, 792},
        {"a non-number element gives A4", "<< /MediaBox [0 0 /W 400] >>", "<< /MediaBox [0 0 612 792] >>", 595, 842},
        {"nowhere gives A4", "<< >>", "<< >>", 595, 842},
        {"inverted box keeps its sign", "<< /MediaBox [300 400 0 0] >>", "<< >>", -300, -400},
    };
    for (const auto& c : cases) {
        const auto size = page_size(page_under(dict(c.page), {dict(c.parent)}));
        EXPECT_FLOAT_EQ(size.width, c.width) << c.what;
        EXPECT_FLOAT_EQ(size.height, c.height) << c.what;
    }
}

TEST(PageSize, SearchStopsAfter32Ancestors) {
    for (int depth : {1, 31, 32, 33, 40}) {
        auto nodes = plain_nodes(depth);
        nodes.back().replaceKey("/MediaBox", dict("[0 0 500 700]"));
        const auto size = page_size(page_under(dict("<< >>"), nodes));
        EXPECT_EQ(size.width, depth <= 32 ? 500 : 595) << depth;
    }
}

TEST(PageSize, IndirectBoxAndCyclicParents) {
    QPDF pdf;
    pdf.emptyPDF();
    auto box = pdf.makeIndirectObject(dict("[0 0 200 100]"));
    auto page = dict("<< >>");
    page.replaceKey("/MediaBox", box);
    EXPECT_EQ(page_size(page).width, 200);

    // A page tree that loops back on itself ends at the depth limit.
    auto a = pdf.makeIndirectObject(dict("<< /Type /Pages >>"));
    auto b = pdf.makeIndirectObject(dict("<< /Type /Pages >>"));
    a.replaceKey("/Parent", b);
    b.replaceKey("/Parent", a);
    auto orphan = dict("<< >>");
    orphan.replaceKey("/Parent", a);
    EXPECT_EQ(page_size(orphan).height, 842);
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
        EXPECT_EQ(resources.unparse(), c.expected) << c.what;
    }
}

}  // namespace
}  // namespace lumora::omr
