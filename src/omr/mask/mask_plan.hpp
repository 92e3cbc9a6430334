// Which pages of a booklet the masked copy hides, and how: the leading pages (identity and OMR
// sheet) are replaced whole, and the first page of each supplementary booklet (B copy) stapled
// after the main booklet gets a white band over its identity strip.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "omr/template.hpp"

namespace lumora::omr {

enum class PageAction { Keep, Whole, Band };

struct PageMask {
    PageAction action = PageAction::Keep;
    double band_fraction = 0;  // Band only: share of the page height, clamped where used
    MaskPosition band_position = MaskPosition::Top;  // Band only
};

// One entry per page, in page order. `pages_to_mask` is taken as given (the caller raises 0 to 1).
// Whole: the first min(pages_to_mask, page_count) pages. Band: every `pagesPerBCopy`-th page from
// max(whole count, total_sheets) when total_sheets is given, else from pages_to_mask.
std::vector<PageMask> plan_page_masks(std::size_t page_count, std::uint32_t pages_to_mask,
                                      std::optional<std::uint32_t> total_sheets,
                                      const std::optional<BCopyMaskConfig>& b_copy);

}  // namespace lumora::omr
