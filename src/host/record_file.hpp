// Record files on disk: reading and opening them, and writing them so that a record is always
// either its old or its new version, whatever moment the process is stopped at.
#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace lumora::host {

// Reads and opens the record at `path` ("failed to read {path}: {}" or an opening message).
Result<std::string> read_record_file(const std::string& path);

// Seals `text` and replaces the record through `path` + ".tmp": write, flush to disk, rename over
// the record, flush the folder. "failed to write {tmp}: {}" / "failed to finalize {path}: {}".
Status replace_record_file(const std::string& path, std::string_view text);

// Sets the top-level member `key` of the record to the string `value` and saves it compactly with
// sorted members. A record holding null becomes an object; any other non-object is refused.
Status set_record_field(const std::string& path, const std::string& key, const std::string& value);

}  // namespace lumora::host
