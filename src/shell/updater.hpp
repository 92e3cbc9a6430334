// The updater service. `check` asks the update endpoints in order (each with a time-out) for the
// latest release description and keeps it when its version is newer than the running one.
// `install` believes nothing of the description that the signature does not cover: before any byte
// is downloaded it checks the signature's trusted comment, which must name the release's version
// ("version:0.2.0") newer than the running one, so that an old build signed with the right key
// cannot be brought back. It then downloads into the cache folder, bounded in size and in time,
// hashing the bytes as they arrive (prehashed minisign signatures only), and replaces the program
// file by a rename once the signature verifies. Anything refused is deleted and the installed
// program stays as it was.
//
// Release description ("latest.json"):
//   {"version": "0.2.0", "notes": "...", "pub_date": "2026-01-05T10:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://.../lumora-desktop", "signature": "<minisig>",
//                                   "size": 31457280}}}
// where the signature is the ".minisig" file made by
//   minisign -S -s key -m lumora-desktop -t "version:0.2.0 file:lumora-desktop"
// as its text or in Base64, and `size` (optional) is the download's length in bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "shell/minisign.hpp"

namespace lumora::shell {

struct UpdaterConfig {
    std::vector<std::string> endpoints;  // tried in this order
    std::string public_key;              // Base64 of the minisign ".pub" file; empty: installs refused
    std::string current_version;
    std::string target;                  // the installed program file that an update replaces
    std::string platform;                // key in "platforms", e.g. "linux-x86_64"
    long check_timeout_ms = 10000;
    long stall_seconds = 30;             // a download without progress this long is abandoned
    long download_timeout_ms = 15 * 60 * 1000;        // the whole download
    std::uint64_t max_download_bytes = 256ull << 20;  // refused above this, stated or streamed
    std::string download_folder;                      // empty: the application cache folder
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
    std::optional<std::uint64_t> size;  // as the description states it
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

// Reads a release description: none when its version is not newer than `current_version`.
Result<std::optional<UpdateInfo>> parse_release_description(std::string_view body, const std::string& platform,
                                                             const std::string& current_version);

// Why the signed release may not replace the running program, from the signature alone: a bad
// signature file, another key, a legacy signature (it cannot be checked while streaming), a trusted
// comment without a version, or a signed version that is not newer than the running one or differs
// from the description's.
Status check_signed_release(const MinisignPublicKey& key, const MinisignSignature& signature,
                            const UpdateInfo& update, const std::string& current_version);

// The "platforms" key of this build: "linux-" plus the processor architecture.
std::string updater_platform_key();

}  // namespace lumora::shell
