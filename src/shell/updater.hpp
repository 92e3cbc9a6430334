// The updater service. `check` asks the update endpoints in order (each with a time-out) for the
// latest release description and keeps it when its version is newer than the running one;
// `install` downloads that release next to the installed program, verifies its minisign signature
// against the configured public key, and only then replaces the program file by a rename. An
// unsigned or badly signed download is deleted and the installed program stays as it was.
//
// Release description ("latest.json"):
//   {"version": "0.2.0", "notes": "...", "pub_date": "2026-01-05T10:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://.../lumora-desktop", "signature": "<minisig>"}}}
// where the signature is the ".minisig" file made by `minisign -S`, as its text or in Base64.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "omr/result.hpp"

namespace lumora::shell {

struct UpdaterConfig {
    std::vector<std::string> endpoints;  // tried in this order
    std::string public_key;              // Base64 of the minisign ".pub" file; empty: installs refused
    std::string current_version;
    std::string target;                  // the installed program file that an update replaces
    std::string platform;                // key in "platforms", e.g. "linux-x86_64"
    long check_timeout_ms = 10000;
    long stall_seconds = 30;             // a download without progress this long is abandoned
    // When set, this program is not updated in place (the browser mode, whose file is the command
    // line, not the window program): checks find no update and installs are refused with this text.
    std::string disabled_reason;
};

struct UpdateInfo {
    std::string version;
    std::string notes;
    std::string date;
    std::string url;
    std::string signature;
};

class Updater {
public:
    using Progress = std::function<void(std::uint64_t downloaded, std::optional<std::uint64_t> total)>;

    explicit Updater(UpdaterConfig config) : config_(std::move(config)) {}

    // The newer release, none when the running version is current, or why no endpoint answered.
    Result<std::optional<UpdateInfo>> check();
    // Downloads, verifies and installs the release found by the last `check`.
    Status install(const Progress& progress);

    const UpdaterConfig& config() const { return config_; }

private:
    UpdaterConfig config_;
    std::mutex mutex_;
    std::optional<UpdateInfo> pending_;
};

// The "platforms" key of this build: "linux-" plus the processor architecture.
std::string updater_platform_key();

}  // namespace lumora::shell
