// Blank page loading (a PDF or an image file) and its preparation for the demo template.
#include <cstddef>
#include <cstdint>

#include "fuzz_input.hpp"
#include "omr/align/align.hpp"
#include "omr/blank/blank_reference.hpp"
#include "sheet_layout.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumora;
    static const omr::Template tmpl = synth::sheet_template();
    fuzz::InputFile blank(data, size, ".blank");
    auto grey = omr::load_blank_page(blank.path());
    if (!grey) return 0;
    auto aligned = omr::align_page(*grey, tmpl);
    if (!aligned) return 0;
    (void)omr::prepare_blank_reference(std::move(*grey), aligned->transform, tmpl);
    return 0;
}
