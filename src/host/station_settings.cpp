/*
 * Builds the station's settings from defaults, then the JSON file in the data folder, then the
 * environment variable, each overriding the one before. station_settings runs this chain once and
 * keeps the result, success or failure, for the life of the process; station_output_modes draws on
 * that kept result. The parsing and loading functions take their input as arguments and can be
 * used without touching it.
 */
#include "host/station_settings.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <pwd.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "base/durable_file.hpp"
#include "host/app_config.hpp"
#include "host/json_input.hpp"

namespace lumora::host {
namespace {

// A settings file is a few lines; anything larger is not one.
constexpr std::uint64_t kMaxSettingsBytes = 64 << 10;

// Unset and empty variables both come back as "", so callers test only for empty.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string home_folder() {
    std::string home = environment("HOME");
    if (!home.empty()) return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return "/";
}

}  // namespace

Result<StationSettings> parse_station_settings(std::string_view file_text) {
    auto parsed = parse_json_input(file_text);
    if (!parsed) return parsed.failure();
    if (!parsed->is_object()) return fail("expected a JSON object");
    StationSettings settings;
    if (auto it = parsed->find("output_group_shared"); it != parsed->end()) {
        if (!it->is_boolean()) return fail("output_group_shared must be true or false");
        settings.output_group_shared = it->get<bool>();
    }
    if (auto it = parsed->find("record_passphrase"); it != parsed->end()) {
        // Null and "" are refused too, so a passphrase taken from the file is never empty; leaving
        // the member out is the way to get the default.
        if (!it->is_string() || it->get_ref<const std::string&>().empty()) {
            return fail("record_passphrase must be a text that is not empty");
        }
        settings.record_passphrase = it->get<std::string>();
    }
    return settings;
}

Result<StationSettings> load_station_settings(const std::string& data_folder, const char* passphrase_variable) {
    const std::string path = data_folder + "/" + kStationSettingsFile;
    StationSettings settings;
    // errno is looked at only after access has failed. Just ENOENT means "no file, use the
    // defaults"; on another error, such as a folder that may not be searched, the read is still
    // tried so that its failure is reported instead of hidden.
    if (::access(path.c_str(), F_OK) == 0 || errno != ENOENT) {
        auto text = read_regular_file(path, kMaxSettingsBytes);
        if (!text) return prefixed("failed to read station settings " + path + ": ", text.failure());
        auto parsed = parse_station_settings(*text);
        if (!parsed) return prefixed("failed to read station settings " + path + ": ", parsed.failure());
        settings = std::move(parsed).value();
    }
    // Applied after the file, so an unreadable or malformed file is an error even when the
    // variable is set.
    if (passphrase_variable && *passphrase_variable) settings.record_passphrase = std::string(passphrase_variable);
    return settings;
}

std::string station_data_folder() {
    std::string base = environment("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored, as it would make the folder depend on the current
    // directory.
    if (base.empty() || base.front() != '/') base = home_folder() + "/.local/share";
    return base + "/" + config::kIdentifier;
}

const Result<StationSettings>& station_settings() {
    // A local static is initialised once even when threads arrive together, and the returned
    // reference stays valid.
    static const Result<StationSettings> settings =
        load_station_settings(station_data_folder(), std::getenv(kRecordPassphraseVariable));
    return settings;
}

OutputModes output_modes(const StationSettings& settings) {
    return settings.output_group_shared ? OutputModes{0640, 0750} : OutputModes{0600, 0700};
}

OutputModes station_output_modes() {
    const auto& settings = station_settings();
    return settings ? output_modes(*settings) : output_modes(StationSettings{});
}

}  // namespace lumora::host
