#include "host/record_file.hpp"

#include <mutex>

#include <nlohmann/json.hpp>

#include "base/durable_file.hpp"
#include "host/json_input.hpp"
#include "host/recent_map.hpp"
#include "host/record_crypto.hpp"
#include "host/station_settings.hpp"

namespace lumora::host {

Result<std::string> read_record_file(const std::string& path) {
    auto bytes = read_regular_file(path, kMaxRecordFileBytes);
    if (!bytes) return prefixed("failed to read " + path + ": ", bytes.failure());
    return open_record(*bytes);
}

namespace {

// Record writes of this process go one at a time. A field write reads, changes and replaces the
// whole record, and every replacement of a record goes through the same temporary file: two
// writes of one record at once (an upload writing its stage while the station writes an audit's
// outcome) would lose one of the two keys or mix their bytes. Writes are small; waiting is brief.
std::mutex& record_writes() {
    static std::mutex writes;
    return writes;
}

// The records this process wrote last by field writes, as the bytes it wrote and their parsed
// members. A record is written several times per sheet (its stages, an upload's outcome); the next
// field write then finds on disk exactly the bytes it wrote and takes the members from here instead
// of decrypting and parsing the file again. Any other writer's version differs in its bytes (every
// sealing draws a fresh nonce), so a change made by someone else is always read from the file.
// Guarded by record_writes().
struct WrittenRecord {
    std::string sealed;
    nlohmann::json members;
};
constexpr std::size_t kWrittenRecordsKept = 16;

RecentMap<WrittenRecord>& written_records() {
    static RecentMap<WrittenRecord> records(kWrittenRecordsKept);
    return records;
}

// Seals `text` and replaces the record; answers the sealed bytes now at `path`.
Result<std::string> replace_unlocked(const std::string& path, std::string_view text) {
    auto sealed = seal_record(text);
    if (!sealed) return sealed.failure();
    const std::string temporary = path + ".tmp";
    if (auto written = write_and_sync(temporary, *sealed, station_output_modes().file); !written) {
        return prefixed("failed to write " + temporary + ": ", written.failure());
    }
    if (auto renamed = rename_and_sync(temporary, path); !renamed) {
        return prefixed("failed to finalize " + path + ": ", renamed.failure());
    }
    return std::move(sealed).value();
}

// The members of the record at `path`: from written_records() when the file holds the bytes last
// written there (the entry is taken out), else read, opened and parsed.
Result<nlohmann::json> load_members(const std::string& path) {
    auto bytes = read_regular_file(path, kMaxRecordFileBytes);
    if (!bytes) return prefixed("failed to read " + path + ": ", bytes.failure());
    WrittenRecord written;
    if (written_records().take(path, written) && written.sealed == *bytes) return std::move(written.members);
    auto text = open_record(*bytes);
    if (!text) return text.failure();
    auto parsed = parse_json_input(*text);
    if (!parsed) return prefixed("failed to parse " + path + " as json: ", parsed.failure());
    return parsed;
}

}  // namespace

Status replace_record_file(const std::string& path, std::string_view text) {
    std::lock_guard<std::mutex> hold(record_writes());
    auto replaced = replace_unlocked(path, text);
    if (!replaced) return replaced.failure();
    return ok_status();
}

Status set_record_field(const std::string& path, const std::string& key, const std::string& value) {
    return set_record_fields(path, {{key, value}});
}

Status set_record_fields(const std::string& path, const std::vector<std::pair<std::string, std::string>>& fields) {
    if (fields.empty()) return ok_status();
    std::lock_guard<std::mutex> hold(record_writes());
    auto members = load_members(path);
    if (!members) return members.failure();
    // nlohmann::json keeps object members in ascending byte order of their keys.
    nlohmann::json record = std::move(members).value();
    if (record.is_null()) record = nlohmann::json::object();
    if (!record.is_object()) {
        return fail("failed to set " + fields.front().first + " in " + path + ": the record is a json " + record.type_name() +
                    ", not an object");
    }
    for (auto it = fields.rbegin(); it != fields.rend(); ++it) record[it->first] = it->second;
    std::string compact;
    try {
        compact = record.dump();
    } catch (const nlohmann::json::exception& e) {
        return fail(std::string("failed to encode json: ") + e.what());
    }
    auto sealed = replace_unlocked(path, compact);
    if (!sealed) return sealed.failure();
    written_records().put(path, WrittenRecord{std::move(sealed).value(), std::move(record)});
    return ok_status();
}

}  // namespace lumora::host
