/*
 * Keeps named JSON objects in memory and writes them to the store folder on request. The store's
 * methods take the mutex and then reach their object through `entries`, which checks the name and
 * reads the file on first use, so a bad name or an unreadable file fails them all alike. `set` and
 * `remove` change memory only; their changes reach the disk with `save`, which writes the whole
 * object.
 */
#include "shell/key_value_store.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/durable_file.hpp"
#include "host/json_input.hpp"
#include "host/output_files.hpp"
#include "host/station_settings.hpp"

namespace lumora::shell {
namespace fs = std::filesystem;

Status check_store_name(const std::string& file) {
    // A ".." is refused anywhere in the name, so "a..b.json" fails as well. A NUL is refused
    // because C file calls would end the path there.
    if (file.empty() || file == "." || file == ".." || file.find_first_of("/\\") != std::string::npos ||
        file.find("..") != std::string::npos || file.find('\0') != std::string::npos) {
        return fail("invalid store file name: " + file);
    }
    // The station's own settings (the record passphrase among them) are the host's, not the page's.
    if (file == host::kStationSettingsFile) return fail("invalid store file name: " + file);
    return ok_status();
}

// The pointer outlives the call because map nodes do not move when other files are added, but it
// may be used only while the mutex is held. A failed load stores nothing, so the next call reads
// the disk again.
Result<nlohmann::json*> KeyValueStore::entries(const std::string& file) {
    if (auto checked = check_store_name(file); !checked) return checked.failure();
    auto it = files_.find(file);
    if (it != files_.end()) return &it->second;

    const std::string path = folder_ + "/" + file;
    nlohmann::json loaded = nlohmann::json::object();
    std::error_code ec;
    // A missing file gives false without an error and leaves the empty object. `ec` is set when
    // the check itself failed; taking that for an empty store would let a later save replace the
    // real file.
    if (fs::exists(path, ec)) {
        std::ifstream in(path, std::ios::binary);
        if (!in) return fail("failed to load store " + file + ": " + std::strerror(errno));
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad()) return fail("failed to load store " + file + ": " + std::strerror(errno));
        auto parsed = host::parse_json_input(text);
        if (!parsed) return prefixed("failed to load store " + file + ": ", parsed.failure());
        if (!parsed->is_object()) return fail("failed to load store " + file + ": expected a JSON object");
        loaded = std::move(parsed).value();
    } else if (ec) {
        return fail("failed to load store " + file + ": " + ec.message());
    }
    return &files_.emplace(file, std::move(loaded)).first->second;
}

Result<nlohmann::json> KeyValueStore::load(const std::string& file) {
    std::lock_guard lock(mutex_);
    auto found = entries(file);
    if (!found) return found.failure();
    return **found;
}

Result<nlohmann::json> KeyValueStore::get(const std::string& file, const std::string& key) {
    std::lock_guard lock(mutex_);
    auto found = entries(file);
    if (!found) return found.failure();
    auto it = (*found)->find(key);
    // An absent key and a key stored as null look the same to the caller.
    return it == (*found)->end() ? nlohmann::json(nullptr) : *it;
}

Status KeyValueStore::set(const std::string& file, const std::string& key, nlohmann::json value) {
    std::lock_guard lock(mutex_);
    auto found = entries(file);
    if (!found) return found.failure();
    (**found)[key] = std::move(value);
    return ok_status();
}

Status KeyValueStore::remove(const std::string& file, const std::string& key) {
    std::lock_guard lock(mutex_);
    auto found = entries(file);
    if (!found) return found.failure();
    (*found)->erase(key);
    return ok_status();
}

Status KeyValueStore::save(const std::string& file) {
    std::lock_guard lock(mutex_);
    // Saving a file not loaded yet reads it first; one that does not exist is written as {}.
    auto found = entries(file);
    if (!found) return found.failure();
    // The data folder is this user's only (it holds the session and may hold the station's settings).
    if (auto made = host::make_output_folders(folder_, 0700); !made) {
        return prefixed("failed to save store " + file + ": ", made.failure());
    }
    ::chmod(folder_.c_str(), 0700);  // also a folder made by an older version
    // With `replace`, invalid UTF-8 in a string becomes U+FFFD; the default handler would throw
    // here.
    const std::string text = (*found)->dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    // Only this user may read the new file, from its first byte on.
    const auto write_text = [&text](int fd) { return write_all(fd, text); };
    if (auto saved = replace_file_with(folder_ + "/" + file, 0600, write_text); !saved) {
        return prefixed("failed to save store " + file + ": ", saved.failure());
    }
    return ok_status();
}

}  // namespace lumora::shell
