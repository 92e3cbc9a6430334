// The reading commands: scan_extract, scan_align and scan_decode move one sheet through the scan
// session cache; pdf_page_count, get_page_preview and refine_marker_point read a PDF directly.
#pragma once

#include <memory>
#include <string>

#include "host/command.hpp"
#include "omr/scan_session.hpp"
#include "omr/template.hpp"

namespace lumora::host {

// "failed to load pdf: {path}: not a regular file" (or "larger than 128 MiB") for a path that names
// something else than a regular file within the host's bound; fine when it cannot be opened.
Status check_pdf_file(const std::string& path);

Command scan_extract_command();
Command scan_align_command();
Command scan_decode_command();
Command pdf_page_count_command();
Command get_page_preview_command();
Command refine_marker_point_command();

// Text of every session operation that finds the cache mutex unusable.
inline constexpr const char* kSessionCachePoisoned = "scan session cache poisoned";

}  // namespace lumora::host
