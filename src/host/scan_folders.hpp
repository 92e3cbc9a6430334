// Naming rules of the scan folders: the output tree output / stage / window / format / stem, the
// path-safe form of names, item stems, and the extension test for input PDFs.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace lumora::host {

inline constexpr const char* kStages[] = {"pending", "queue", "rejected", "completed"};

// Keeps ASCII letters, digits and "-"; every other character (a whole UTF-8 sequence counting as
// one) becomes "_". An empty text becomes "window".
std::string path_safe(std::string_view text);

// The last component of a path ("/" separated; empty and "." components ignored), or none when the
// path ends without a name (empty, "/", or a last component "..").
std::optional<std::string> file_name_of(std::string_view path);

// A file name split at its last dot: the part before (the stem) and after (the extension). A name
// whose only dot is its first character, and "..", have no extension.
std::string stem_of_name(std::string_view name);
std::optional<std::string> extension_of_name(std::string_view name);

// True for names whose extension is "pdf" in any ASCII case.
bool has_pdf_extension(std::string_view name);

// The name of a new item: file stem of the PDF, "_", path-safe form of the scanning time. A file
// stem so long that the item's longest file name (stem + "_masked.pdf") would pass the 255 bytes a
// file system takes is shortened to fit, at a character boundary (the stem must be UTF-8).
std::string item_stem(std::string_view pdf_stem, std::string_view scanned_at);

// The folder name of a window or format short name: its path-safe form when that fits in a file
// name (255 bytes), so that existing trees keep their names; a longer one becomes its first 100
// characters, "-" and 16 hexadecimal digits of the SHA-256 of the whole path-safe form (the same
// name every time, and two long names that share their start still differ).
std::string path_segment(std::string_view short_name);

// output / stage / path_segment(window) / path_segment(format): the folder holding one stage's items.
std::filesystem::path stage_folder(std::string_view output_folder, std::string_view stage,
                                   std::string_view window_short_name, std::string_view format_short_name);

// A caller's `stem` or `folder` names exactly one folder inside the tree: refuses empty, ".", "..",
// absolute names and names holding "/" or "\", which would reach outside the output folder.
// `what` names the argument in the message ("stem", "folder").
Status check_single_folder_name(std::string_view name, std::string_view what);

// A path as the UI's text: bytes that are not UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace lumora::host
