// Settings of this station that the host reads when it runs, not when it is built: who may read the
// output tree, and the passphrase of the item records.
//
// They live in the file "station.json" in the data folder ($XDG_DATA_HOME/com.quillon-desktop, beside
// the key-value store files; the folder is this user's only), written by whoever sets the station up:
//
//   {"output_group_shared": true, "record_passphrase": "…"}
//
// - output_group_shared (default false): the output tree's files are made 0600 and its folders 0700,
//   whatever the umask, so that no other user of the computer reads a record or a booklet; true
//   makes them 0640 and 0750, for an output folder that a group of users shares.
// - record_passphrase (default: the build's passphrase, SCAN_JSON_ENCRYPTION_SECRET, so that records
//   written before keep opening). The environment variable LUMORA_RECORD_PASSPHRASE, when set and
//   not empty, wins over the file. A passphrase is never written anywhere by the host.
//
// The file is read once per process, on first use: a change takes effect at the next start.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "base/result.hpp"

namespace lumora::host {

inline constexpr const char* kStationSettingsFile = "station.json";
inline constexpr const char* kRecordPassphraseVariable = "LUMORA_RECORD_PASSPHRASE";

struct StationSettings {
    bool output_group_shared = false;
    std::optional<std::string> record_passphrase;  // none: the build's passphrase
};

// The settings in `file_text` (the content of station.json). Unknown members are ignored; a member
// of the wrong type is an error, so that a mistyped setting is not silently replaced by its default.
Result<StationSettings> parse_station_settings(std::string_view file_text);

// The settings from `data_folder`/station.json (none there: the defaults), with `passphrase_variable`
// (the environment variable's value, or null) over the file's passphrase.
// Error: "failed to read station settings {path}: {why}".
Result<StationSettings> load_station_settings(const std::string& data_folder, const char* passphrase_variable);

// The data folder by the XDG rules: $XDG_DATA_HOME when absolute, else $HOME/.local/share, then the
// application's identifier.
std::string station_data_folder();

// This process's settings, loaded from the data folder and the environment on first use.
const Result<StationSettings>& station_settings();

// Modes of what the host creates in the output tree.
struct OutputModes {
    mode_t file;
    mode_t folder;
};
OutputModes output_modes(const StationSettings& settings);
// This process's modes; private ones when the settings could not be read.
OutputModes station_output_modes();

}  // namespace lumora::host
