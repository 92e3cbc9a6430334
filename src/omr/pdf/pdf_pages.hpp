// The page image of a scanned sheet: the first embedded image of a PDF's first page, decoded.
// qpdf is the PDF object model; its exceptions become error texts here and go no further.
#pragma once

#include <cstdint>
#include <string>

#include "base/result.hpp"
#include "omr/image/image.hpp"

namespace lumora::omr {

// The page image of `path` (8-bit grey or 8-bit RGB; a 1-bit image becomes grey 0 and 255 softened
// by a 3 × 3 mean, as a grey scanner would show it), or the error the reading commands answer with,
// by kind: UnreadablePdf "failed to load pdf: …" (PasswordProtected, FileNotFound, PermissionDenied
// when that is why), NoPages "pdf has no pages", NoPageImage "failed reading images on first page:
// …", "no embedded image found on first page"; DamagedImage "failed to decode embedded JPEG: …",
// "failed to inflate embedded image stream: …", "failed to decode embedded image stream: …" (a
// filter chain, CCITT or JBIG2 data that does not decode), the sample-buffer messages;
// UnsupportedImage "unsupported embedded image filter(s): …", "unsupported embedded image encoding:
// …", "unsupported bits-per-component: …", "unsupported 1-bit image with colour space …", the
// channel message; and the pixel limit (no kind).
// `out` is reused when its buffer already has the right size.
Status extract_page_image(const std::string& path, Image& out);
Result<Image> extract_page_image(const std::string& path);

// Number of pages of the PDF's page tree, or "failed to load pdf: …".
Result<std::uint64_t> count_pdf_pages(const std::string& path);

}  // namespace lumora::omr
