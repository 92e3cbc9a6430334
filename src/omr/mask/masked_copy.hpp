// The masked copy of a queued item: stem + "_masked.pdf" beside the item's PDF, made once and
// handed out again by every later call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "omr/template.hpp"

namespace lumora::omr {

// Path of the masked copy of `pdf_path`: its folder joined with its file stem + "_masked.pdf".
// Fails with "invalid pdf filename" when the path has no file name or the stem is not UTF-8.
Result<std::string> masked_copy_path(const std::string& pdf_path);

// Answers the masked copy's path. When anything already exists there it is reused without opening
// the source; otherwise the source is masked (pages_to_mask 0 counts as 1) and saved there.
Result<std::string> mask_queue_item(const std::string& pdf_path, std::uint32_t pages_to_mask,
                                    std::optional<std::uint32_t> total_sheets,
                                    const std::optional<BCopyMaskConfig>& b_copy);

}  // namespace lumora::omr
