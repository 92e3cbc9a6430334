#include "omr/mask/masked_copy.hpp"

#include <algorithm>
#include <filesystem>

#include "base/utf8.hpp"
#include "omr/mask/mask_pdf.hpp"

namespace lumora::omr {
namespace {

namespace fs = std::filesystem;

// The path without trailing separators and "." components, so that "a/b.pdf/" names "b.pdf"
// (its loading then fails) and only a root, "..", or an empty path have no file name.
fs::path without_trailing_dots(fs::path path) {
    while (!path.empty() && (!path.has_filename() || path.filename() == ".")) {
        auto parent = path.parent_path();
        if (parent == path) break;
        path = parent;
    }
    return path;
}

}  // namespace

Result<std::string> masked_copy_path(const std::string& pdf_path) {
    const fs::path path = without_trailing_dots(fs::path(pdf_path));
    if (!path.has_filename() || path.filename() == "." || path.filename() == "..") return fail("invalid pdf filename");
    const std::string stem = path.stem().string();
    if (!is_valid_utf8(stem)) return fail("invalid pdf filename");
    return (path.parent_path() / (stem + "_masked.pdf")).string();
}

Result<std::string> mask_queue_item(const std::string& pdf_path, std::uint32_t pages_to_mask,
                                    std::optional<std::uint32_t> total_sheets,
                                    const std::optional<BCopyMaskConfig>& b_copy) {
    auto output = masked_copy_path(pdf_path);
    if (!output) return output;
    // Masking is done once per item: whatever lies at the output path (even a dangling link) is
    // what later calls hand out; only its removal forces a new masking.
    std::error_code ec;
    if (fs::exists(fs::symlink_status(*output, ec))) return output;

    const MaskRequest request{std::max<std::uint32_t>(pages_to_mask, 1), total_sheets, b_copy};
    if (auto written = write_masked_pdf(pdf_path, *output, request); !written) return Error{written.error()};
    return output;
}

}  // namespace lumora::omr
