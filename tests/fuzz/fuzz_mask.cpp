// Masking: the masked copy of a fuzzed PDF, with the B-copy settings taken from its first bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "fuzz_input.hpp"
#include "omr/mask/masked_copy.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumora;
    if (size < 3) return 0;
    const std::uint32_t pages_to_mask = data[0] % 4;
    std::optional<omr::BCopyMaskConfig> bcopy;
    if (data[1] & 1) {
        bcopy = omr::BCopyMaskConfig{(data[1] >> 1) / 64.0, data[2] & 1 ? omr::MaskPosition::Bottom : omr::MaskPosition::Top,
                                     std::uint32_t(data[2] >> 1) % 5};
    }
    fuzz::InputFile pdf(data + 3, size - 3, ".pdf");
    auto masked = omr::mask_queue_item(pdf.path(), pages_to_mask, std::nullopt, bcopy);
    if (masked) std::remove(masked->c_str());
    return 0;
}
