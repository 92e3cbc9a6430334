// The key-value store service: named JSON files ("auth.json", "theme.json", "scan-folders.json")
// in one folder, each loaded once into memory, changed there, and written back on "save" through
// a temporary file, a flush to disk and a rename, so that a crash leaves the old or the new file.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace lumora::shell {

class KeyValueStore {
public:
    explicit KeyValueStore(std::string folder) : folder_(std::move(folder)) {}

    // All entries of `file` ({} when the file does not exist yet).
    Result<nlohmann::json> load(const std::string& file);
    Result<nlohmann::json> get(const std::string& file, const std::string& key);
    Status set(const std::string& file, const std::string& key, nlohmann::json value);
    Status remove(const std::string& file, const std::string& key);
    Status save(const std::string& file);

    const std::string& folder() const { return folder_; }

private:
    // The in-memory entries of `file`, read from disk on first use. Caller holds mutex_.
    Result<nlohmann::json*> entries(const std::string& file);

    std::string folder_;
    std::mutex mutex_;
    std::map<std::string, nlohmann::json> files_;
};

// Plain file names only: no separators, not "." or "..", not empty, and not the host's own
// "station.json" (its record passphrase is not the page's to read).
Status check_store_name(const std::string& file);

}  // namespace lumora::shell
