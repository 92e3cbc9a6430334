// Small PDFs built with qpdf for the extraction tests: one page whose resources, image dictionary
// and stream bytes are whatever the test asks for, including shapes a scanner would never write.
#pragma once

#include <functional>
#include <string>

#include <zlib.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

namespace lumora::testing {

struct PdfImage {
    std::string dict = "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 >>";
    std::string data = std::string("\x00\x40\x80\xff", 4);
};

// Writes a PDF with `pages` pages; the first shows `image` unless `edit_page` changes it.
inline void write_pdf(const std::string& path, const PdfImage& image, int pages = 1,
                      const std::function<void(QPDF&, QPDFObjectHandle& page)>& edit_page = nullptr) {
    QPDF pdf;
    pdf.emptyPDF();
    QPDFPageDocumentHelper helper(pdf);
    for (int i = 0; i < pages; ++i) {
        QPDFObjectHandle page = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 100 100] >>");
        if (i == 0) {
            QPDFObjectHandle stream = QPDFObjectHandle::newStream(&pdf);
            stream.replaceDict(QPDFObjectHandle::parse(image.dict));
            stream.replaceStreamData(image.data, stream.getDict().getKey("/Filter"), stream.getDict().getKey("/DecodeParms"));
            page.replaceKey("/Resources", QPDFObjectHandle::parse("<< /XObject << >> >>"));
            page.getKey("/Resources").getKey("/XObject").replaceKey("/Im0", stream);
        }
        if (i == 0 && edit_page) edit_page(pdf, page);
        helper.addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
    }
    QPDFWriter writer(pdf, path.c_str());
    writer.setStaticID(true);
    writer.setCompressStreams(false);
    writer.setStreamDataMode(qpdf_s_preserve);
    writer.write();
}

// Stream data for hand-written image dictionaries: zlib (FlateDecode) and ASCIIHex with its end mark.
inline std::string zlib_bytes(const std::string& raw) {
    uLongf size = compressBound(uLong(raw.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()), 6);
    out.resize(size);
    return out;
}

inline std::string hex_bytes(const std::string& raw) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : raw) out += {digits[c >> 4], digits[c & 15]};
    return out + ">";
}

}  // namespace lumora::testing
