// Record files on disk: reading and opening them, and writing them so that a record is always
// either its old or its new version, whatever moment the process is stopped at.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// Sets several top-level members to strings in one replacement of the record, so that either all of
// them or none reach the disk; a key given twice keeps its first value. The first key names the
// failure on a record that is no object ("failed to set {key} in {path}: …"). No fields: nothing
// is read or written.
Status set_record_fields(const std::string& path, const std::vector<std::pair<std::string, std::string>>& fields);

}  // namespace lumora::host
