// Small, deterministic booklet PDFs for the masking tests and benchmark: one JPEG image per page
// (encoded with turbojpeg), drawn over the whole page, with the page tree laid out as a test needs
// (inherited MediaBox and Resources, deep trees, split content streams, shared resources).
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>
#include <turbojpeg.h>

namespace lumora::testing {

// A grey page picture that differs from page to page: a mid-grey ramp with a dark block whose place
// depends on the page index. Never white, so anything a mask leaves of it shows.
inline std::vector<std::uint8_t> page_picture(int width, int height, int page_index) {
    std::vector<std::uint8_t> pixels(std::size_t(width) * height);
    const int bx = (page_index * 7) % std::max(1, width / 2), by = (page_index * 11) % std::max(1, height / 2);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool block = x >= bx && x < bx + width / 3 && y >= by && y < by + height / 4;
            pixels[std::size_t(y) * width + x] = block ? 30 : std::uint8_t(90 + (x + y + page_index * 13) % 60);
        }
    }
    return pixels;
}

inline std::string encode_grey_jpeg(const std::vector<std::uint8_t>& pixels, int width, int height, int quality) {
    tjhandle tj = tjInitCompress();
    if (!tj) throw std::runtime_error("turbojpeg: cannot start a compressor");
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const int rc = tjCompress2(tj, pixels.data(), width, 0, height, TJPF_GRAY, &out, &size, TJSAMP_GRAY, quality, 0);
    std::string jpeg = rc == 0 ? std::string(reinterpret_cast<char*>(out), size) : std::string();
    const std::string why = rc == 0 ? "" : tjGetErrorStr2(tj);
    tjFree(out);
    tjDestroy(tj);
    if (rc != 0) throw std::runtime_error("turbojpeg: " + why);
    return jpeg;
}

enum class Placement { Page, Root, Nowhere };  // where an inheritable attribute is given
enum class ResourcesAt { Page, Shared, Root };

struct BookletSpec {
    int pages = 4;
    int image_width = 60;  // JPEG pixels of each page picture
    int image_height = 85;
    int jpeg_quality = 90;
    std::array<double, 4> media_box{0, 0, 595, 842};
    Placement media_box_at = Placement::Page;
    int tree_depth = 1;  // Pages nodes between a page and the root's MediaBox: 1 = the root is the parent
    ResourcesAt resources_at = ResourcesAt::Page;
    bool contents_as_array = false;  // each page drawn by two content streams
    bool thumbnail = false;          // each page carries a /Thumb image (its own picture)
    bool text = false;               // each page also shows its number in large type, through an
                                     // indirect Font dictionary (pages with their own resources only)
};

inline QPDFObjectHandle number_array(const std::array<double, 4>& v) {
    auto a = QPDFObjectHandle::newArray();
    for (double x : v) a.appendItem(QPDFObjectHandle::newReal(x, 1, false));  // always with a point
    return a;
}

inline QPDFObjectHandle jpeg_image(QPDF& pdf, const std::string& jpeg, int width, int height) {
    auto image = pdf.newStream(jpeg);
    auto dict = image.getDict();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    dict.replaceKey("/Width", QPDFObjectHandle::newInteger(width));
    dict.replaceKey("/Height", QPDFObjectHandle::newInteger(height));
    dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceGray"));
    dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
    dict.replaceKey("/Filter", QPDFObjectHandle::newName("/DCTDecode"));
    return image;
}

// Builds the booklet in memory; pages_jpeg receives each page's JPEG bytes when given.
inline void build_booklet(QPDF& pdf, const BookletSpec& booklet_layout, std::vector<std::string>* pages_jpeg = nullptr) {
    pdf.emptyPDF();
    auto root_node = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Pages /Kids [] /Count 0 >>"));
    pdf.getRoot().replaceKey("/Pages", root_node);
    // A chain of Pages nodes below the root; the pages hang from the deepest one.
    auto leaf_node = root_node;
    for (int level = 1; level < booklet_layout.tree_depth; ++level) {
        auto node = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Pages /Kids [] >>"));
        node.replaceKey("/Parent", leaf_node);
        leaf_node.getKey("/Kids").appendItem(node);
        leaf_node = node;
    }
    if (booklet_layout.media_box_at == Placement::Root) root_node.replaceKey("/MediaBox", number_array(booklet_layout.media_box));

    const double w = booklet_layout.media_box[2] - booklet_layout.media_box[0], h = booklet_layout.media_box[3] - booklet_layout.media_box[1];
    auto shared = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /XObject << >> >>"));
    if (booklet_layout.resources_at == ResourcesAt::Root) root_node.replaceKey("/Resources", shared);

    for (int i = 0; i < booklet_layout.pages; ++i) {
        const auto jpeg = encode_grey_jpeg(page_picture(booklet_layout.image_width, booklet_layout.image_height, i), booklet_layout.image_width,
                                           booklet_layout.image_height, booklet_layout.jpeg_quality);
        if (pages_jpeg) pages_jpeg->push_back(jpeg);
        auto image = jpeg_image(pdf, jpeg, booklet_layout.image_width, booklet_layout.image_height);
        const std::string name = "/Im" + std::to_string(i);

        auto page = QPDFObjectHandle::newDictionary();
        page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
        page.replaceKey("/Parent", leaf_node);
        if (booklet_layout.media_box_at == Placement::Page) page.replaceKey("/MediaBox", number_array(booklet_layout.media_box));
        if (booklet_layout.resources_at == ResourcesAt::Page) {
            auto xobjects = QPDFObjectHandle::newDictionary();
            xobjects.replaceKey(name, image);
            auto resources = QPDFObjectHandle::newDictionary();
            resources.replaceKey("/XObject", xobjects);
            if (booklet_layout.text) {
                resources.replaceKey("/Font", pdf.makeIndirectObject(QPDFObjectHandle::parse(
                                                  "<< /F9 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>")));
            }
            page.replaceKey("/Resources", resources);
        } else {
            shared.getKey("/XObject").replaceKey(name, image);
            if (booklet_layout.resources_at == ResourcesAt::Shared) page.replaceKey("/Resources", shared);
        }
        const std::string place = "q " + std::to_string(w) + " 0 0 " + std::to_string(h) + " " +
                                  std::to_string(booklet_layout.media_box[0]) + " " + std::to_string(booklet_layout.media_box[1]) + " cm";
        std::string draw = name + " Do Q";
        if (booklet_layout.text) draw += "\nBT /F9 90 Tf 0 g 60 300 Td (P" + std::to_string(i) + ") Tj ET";
        if (booklet_layout.contents_as_array) {
            auto contents = QPDFObjectHandle::newArray();
            contents.appendItem(pdf.newStream(place + "\n"));
            contents.appendItem(pdf.newStream(draw + "\n"));
            page.replaceKey("/Contents", contents);
        } else {
            page.replaceKey("/Contents", pdf.newStream(place + "\n" + draw + "\n"));
        }
        if (booklet_layout.thumbnail) page.replaceKey("/Thumb", jpeg_image(pdf, jpeg, booklet_layout.image_width, booklet_layout.image_height));
        leaf_node.getKey("/Kids").appendItem(pdf.makeIndirectObject(page));
    }
    // Every node counts the pages below it; here each holds them all.
    for (auto node = leaf_node; node.isDictionary(); node = node.getKey("/Parent")) {
        node.replaceKey("/Count", QPDFObjectHandle::newInteger(booklet_layout.pages));
    }
}

inline void write_pdf(QPDF& pdf, const std::string& path) {
    QPDFWriter writer(pdf, path.c_str());
    writer.setStaticID(true);  // the same bytes at every run
    writer.setCompressStreams(false);
    writer.write();
}

// Writes the booklet to `path` and answers each page's JPEG bytes.
inline std::vector<std::string> write_booklet(const std::string& path, const BookletSpec& booklet_layout) {
    QPDF pdf;
    std::vector<std::string> jpegs;
    build_booklet(pdf, booklet_layout, &jpegs);
    write_pdf(pdf, path);
    return jpegs;
}

}  // namespace lumora::testing
