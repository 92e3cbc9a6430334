// Page extraction from a scanned PDF, then alignment and decoding of what it holds with the demo
// template, as scan_extract, scan_align and scan_decode do.
#include <cstddef>
#include <cstdint>

#include "fuzz_input.hpp"
#include "omr/align/align.hpp"
#include "omr/read/decode.hpp"
#include "omr/image/image_convert.hpp"
#include "omr/pdf/pdf_pages.hpp"
#include "sheet_layout.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumora;
    static const omr::Template tmpl = synth::sheet_template();
    fuzz::InputFile pdf(data, size, ".pdf");
    (void)omr::count_pdf_pages(pdf.path());
    auto page = omr::extract_page_image(pdf.path());
    if (!page) return 0;
    omr::ScanSession session;
    if (page->channels == 1) {
        session.grey = std::move(*page);
    } else {
        omr::convert_to_grey(*page, session.grey);
        session.colour = std::move(*page);
    }
    auto aligned = omr::align_page(session.grey, tmpl);
    if (!aligned) return 0;
    const omr::Alignment alignment{aligned->transform, aligned->confidence};
    (void)omr::decode_sheet(session, alignment, tmpl, nullptr, omr::BlankStatus::None);
    return 0;
}
