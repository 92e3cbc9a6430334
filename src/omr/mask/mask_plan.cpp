/*
 * Builds the mask plan in two passes over page indices: the leading pages become whole masks, then
 * bands are set at a fixed step after them.
 */
#include "omr/mask/mask_plan.hpp"

#include <algorithm>

namespace lumora::omr {

std::vector<PageMask> plan_page_masks(std::size_t page_count, std::uint32_t pages_to_mask,
                                      std::optional<std::uint32_t> total_sheets,
                                      const std::optional<BCopyMaskConfig>& b_copy) {
    std::vector<PageMask> plan(page_count);
    const std::size_t whole = std::min<std::size_t>(pages_to_mask, page_count);
    for (std::size_t i = 0; i < whole; ++i) plan[i].action = PageAction::Whole;

    // A step of zero would keep the loop below from ever advancing.
    if (!b_copy || b_copy->pagesPerBCopy == 0) return plan;
    // The first B copy starts after the main booklet; it never starts inside the whole-masked pages.
    const std::size_t first = total_sheets ? std::max<std::size_t>(whole, *total_sheets) : pages_to_mask;
    // With 40 pages, one whole page, total_sheets 32 and a step of 4, indices 32 and 36 get bands.
    for (std::size_t i = first; i < page_count; i += b_copy->pagesPerBCopy) {
        plan[i] = PageMask{PageAction::Band, b_copy->maskFraction, b_copy->maskPosition};
    }
    return plan;
}

}  // namespace lumora::omr
