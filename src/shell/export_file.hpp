// Binary exports (spreadsheet workbooks) written to a path the user chose in the save dialog. The
// text exports go through the `write_text_file` command; a workbook is a zip archive, so its bytes
// travel as Base64 and only ".xlsx" files at absolute paths are written.
#pragma once

#include <string>

#include "base/result.hpp"

namespace lumora::shell {

// Writes the decoded bytes to `path`, replacing the whole file. Failures, checked in this order
// with nothing touched: "export path must be absolute", "workbook exports can only be written as
// .xlsx", "export path is a folder", "export contents are not valid base64", then
// "failed to write file: {system}".
Status write_export_file(const std::string& path, const std::string& base64);

}  // namespace lumora::shell
