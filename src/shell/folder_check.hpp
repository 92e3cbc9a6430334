// Checking a folder path typed by the user (the browser mode has no native folder picker): it must
// exist, be a folder and allow what the station needs of it. The messages are for the user.
#pragma once

#include <optional>
#include <string>

#include "base/result.hpp"

namespace lumora::shell {

enum class FolderNeed { Read, Write, ReadWrite };

// The need named "read", "write" or "readwrite"; none for any other text.
std::optional<FolderNeed> folder_need_of(const std::string& text);

// Ok with the path as given when it names a folder that allows `need`. Failures:
// "Type the full path of a folder", "No folder at {path}", "{path} is a file, not a folder",
// "This folder can't be opened: {system}", "This folder can't be written to: {system}".
Result<std::string> check_folder(const std::string& path, FolderNeed need);

}  // namespace lumora::shell
