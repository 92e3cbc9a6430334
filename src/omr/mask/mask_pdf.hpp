// Writing the masked copy of a scanned booklet: whole pages replaced by a "MASKED" page, and white
// bands over the identity strip of B-copy pages. The source file is only read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "omr/template.hpp"

namespace lumora::omr {

struct MaskRequest {
    std::uint32_t pages_to_mask = 1;  // taken as given; mask_queue_item raises 0 to 1
    std::optional<std::uint32_t> total_sheets;
    std::optional<BCopyMaskConfig> b_copy;
};

// Loads `source`, masks its pages by the page plan and saves the whole document at `output`.
// The file is written under a temporary name beside `output` and renamed into place, so `output`
// only ever holds a complete masked copy. Whole-masked pages keep no reference to their former
// content, resources or thumbnail, and objects nothing refers to any more are not written.
Status write_masked_pdf(const std::string& source, const std::string& output, const MaskRequest& request);

}  // namespace lumora::omr
