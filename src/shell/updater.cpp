/*
 * Finds a newer release, then downloads, verifies and installs it over the program file. `check`
 * asks the endpoints in turn and leaves the parsed answer in `pending_`, the mutex-guarded state
 * that `install` starts from, so a check has to come first. `install` tests the signature's claims
 * before it opens a connection, then lets libcurl drive two callbacks that share one `Download`:
 * one writes and hashes the bytes, the other watches size, stalls and progress. The target is
 * touched only after the digest verifies, by a rename, or by a copy beside it when the rename
 * would cross file systems.
 */
#include "shell/updater.hpp"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "base/durable_file.hpp"
#include "base/secure_curl.hpp"
#include "shell/folders.hpp"
#include "shell/version.hpp"

namespace lumora::shell {

void ensure_curl_initialised();  // http_client.cpp

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::size_t kMaxDescriptionBytes = 1 << 20;

// Call it directly after the failing call, since a later library call may overwrite errno.
std::string errno_text() { return std::strerror(errno); }

// A curl handle set up for a plain, checked GET.
struct Get {
    // This initialiser runs before the constructor's body, so a failed init shows up there as
    // null. Callers must test `curl` before they use the handle.
    CURL* curl = curl_easy_init();
    ~Get() {
        if (curl) curl_easy_cleanup(curl);
    }
    explicit Get(const std::string& url) {
        if (!curl) return;
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        secure_curl_defaults(curl);
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
        // A status of 400 or above then fails the transfer, so a server's error page is neither
        // parsed as a description nor hashed as a download.
        curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    }
};

// Gathers the body for `fetch_description`. Returning fewer bytes than were offered makes libcurl
// end the transfer with a write error: with 1,048,000 bytes held, a chunk of 1,000 would pass the
// bound of 1,048,576 and is refused whole.
std::size_t append_limited(char* data, std::size_t size, std::size_t count, void* out) {
    auto* text = static_cast<std::string*>(out);
    if (text->size() + size * count > kMaxDescriptionBytes) return 0;
    text->append(data, size * count);
    return size * count;
}

Result<std::optional<UpdateInfo>> fetch_description(const std::string& url, const UpdaterConfig& config) {
    Get get(url);
    if (!get.curl) return fail("cannot start a request");
    std::string body;
    curl_easy_setopt(get.curl, CURLOPT_TIMEOUT_MS, config.check_timeout_ms);
    curl_easy_setopt(get.curl, CURLOPT_WRITEFUNCTION, append_limited);
    curl_easy_setopt(get.curl, CURLOPT_WRITEDATA, &body);
    const CURLcode code = curl_easy_perform(get.curl);
    if (code != CURLE_OK) return fail(curl_easy_strerror(code));
    long status = 0;
    curl_easy_getinfo(get.curl, CURLINFO_RESPONSE_CODE, &status);
    // 204 is the endpoint's way to say there is no update. It has no body, so parsing it would
    // turn that answer into an error.
    if (status == 204) return std::optional<UpdateInfo>();
    return parse_release_description(body, config.platform, config.current_version);
}

// The download in progress: written to a file in the cache folder and hashed as it arrives.
struct Download {
    int fd = -1;
    MinisignDigest digest;
    const Updater::Progress* progress = nullptr;
    // Counts only bytes that are in the file. The stall guard and the final size check both rely
    // on it.
    std::uint64_t received = 0;
    std::uint64_t limit = 0;  // the stated size, or the maximum
    // Tells a refusal for size from a failed disk write, because libcurl reports both as the same
    // write error.
    bool too_big = false;
    std::chrono::steady_clock::time_point last_report{};
    // The stall guard: the download is abandoned when no byte arrived for this long.
    std::chrono::seconds stall_limit{30};
    std::uint64_t received_at_last_change = 0;
    // Starts at construction, so time spent connecting and waiting for the first byte counts
    // towards the stall limit too.
    std::chrono::steady_clock::time_point last_change = std::chrono::steady_clock::now();
    bool stalled = false;
};

std::size_t write_download(char* data, std::size_t size, std::size_t count, void* self) {
    auto* d = static_cast<Download*>(self);
    const std::size_t bytes = size * count;
    // Tested before writing, so the file never grows past the limit, even when the server
    // announced no length or a wrong one.
    if (d->received + bytes > d->limit) {
        d->too_big = true;
        return 0;  // ends the transfer
    }
    std::size_t written = 0;
    // write() may take only part of the chunk or be interrupted by a signal, so the loop goes on
    // from where it stopped until the chunk is complete.
    while (written < bytes) {
        const ssize_t n = ::write(d->fd, data + written, bytes - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return 0;
        written += std::size_t(n);
    }
    // Hashed only once the whole chunk is written, so the digest covers the same bytes in the same
    // order as the file.
    d->digest.update(data, bytes);
    d->received += written;
    return written;
}

// libcurl calls this during the transfer even while no data arrives, which is what lets the stall
// guard fire. A non-zero return aborts the transfer, and the flag set beforehand tells `install`
// why. `total` is 0 while the length is unknown.
int report_download(void* self, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
    auto* d = static_cast<Download*>(self);
    // A length announced above the bound ends the transfer before its body arrives.
    if (total > 0 && std::uint64_t(total) > d->limit) {
        d->too_big = true;
        return 1;
    }
    const auto clock = std::chrono::steady_clock::now();
    if (d->received != d->received_at_last_change) {
        d->received_at_last_change = d->received;
        d->last_change = clock;
    } else if (clock - d->last_change > d->stall_limit) {
        d->stalled = true;
        return 1;  // ends the transfer
    }
    // At most ten reports a second. The function is tested first because calling an empty
    // std::function throws.
    if (*d->progress && clock - d->last_report >= std::chrono::milliseconds(100)) {
        d->last_report = clock;
        (*d->progress)(std::uint64_t(now), total > 0 ? std::optional<std::uint64_t>(std::uint64_t(total)) : std::nullopt);
    }
    return 0;
}

// Makes the rename itself durable, as syncing a file does not cover its folder entry. Failure is
// ignored because the new program is already in place by then.
void sync_folder(const fs::path& folder) {
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

// Copies the verified download next to the target (the cache folder may be on another file system)
// and renames it over the target there; the copy is removed on failure.
Status copy_then_rename(const std::string& source, const fs::path& target, mode_t mode) {
    const auto copy_source = [&source](int out) -> Status {
        FileDescriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
        if (in.get() < 0) return system_failure(errno);
        char buffer[1 << 16];
        for (;;) {
            const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return system_failure(errno);
            if (n == 0) return ok_status();
            if (auto written = write_all(out, std::string_view(buffer, std::size_t(n))); !written) return written;
        }
    };
    // The copy's name lies in the target's own folder, so the final rename stays within one file
    // system.
    const std::string copy = (target.parent_path() / ("." + target.filename().string() + ".update-XXXXXX")).string();
    return replace_file_with(target.string(), mode, copy_source, copy);
}

}  // namespace

Result<std::optional<UpdateInfo>> parse_release_description(std::string_view body, const std::string& platform,
                                                             const std::string& current_version) {
    // With exceptions off, malformed text gives a discarded value, which is not an object and so
    // fails the next test. Each key below is tested with `contains` first, because `[]` on a const
    // object must not be given a missing key.
    const json description = json::parse(body, nullptr, false);
    if (!description.is_object() || !description.contains("version") || !description["version"].is_string()) {
        return fail("invalid release description");
    }
    UpdateInfo info;
    info.version = description["version"].get<std::string>();
    if (description.contains("notes") && description["notes"].is_string()) info.notes = description["notes"];
    if (description.contains("pub_date") && description["pub_date"].is_string()) info.date = description["pub_date"];
    const auto newer = compare_versions(info.version, current_version);
    if (!newer) return fail("invalid version " + info.version);
    // Decided before the platforms are looked at, so a program that is up to date gets "no update"
    // even from a release without a download for it.
    if (*newer <= 0) return std::optional<UpdateInfo>();

    const json platforms = description.value("platforms", json::object());
    if (!platforms.is_object() || !platforms.contains(platform) || !platforms[platform].is_object()) {
        return fail("the release has no download for " + platform);
    }
    const json& download = platforms[platform];
    if (!download.contains("url") || !download["url"].is_string() || !download.contains("signature") ||
        !download["signature"].is_string()) {
        return fail("the release's download for " + platform + " lacks its url or signature");
    }
    info.url = download["url"];
    info.signature = download["signature"];
    if (download.contains("size")) {
        const json& size = download["size"];
        // Accepts whole numbers from 0 up. A size of -1, "31457280" as a string or 31457280.0 is
        // refused rather than converted.
        if (!size.is_number_unsigned() && !(size.is_number_integer() && size.get<std::int64_t>() >= 0)) {
            return fail("the release's download for " + platform + " states an invalid size");
        }
        info.size = size.get<std::uint64_t>();
    }
    return std::optional<UpdateInfo>(std::move(info));
}

Status check_signed_release(const MinisignPublicKey& key, const MinisignSignature& signature,
                            const UpdateInfo& update, const std::string& current_version) {
    if (!signature.prehashed) {
        return fail("the update has a legacy signature, which cannot be checked while it downloads; sign it prehashed (minisign -S without -l)");
    }
    // Must come before the version is read: until this passes, the trusted comment is only text
    // that came with the description.
    if (auto trusted = verify_trusted_comment(key, signature); !trusted) return trusted;
    const auto version = trusted_comment_field(signature.trusted_comment, "version");
    if (!version) return fail("the signature's trusted comment names no version");
    const auto newer = compare_versions(*version, current_version);
    if (!newer) return fail("the signed version " + *version + " is not a version");
    if (*newer <= 0) {
        return fail("the signed version " + *version + " is not newer than the running version " + current_version);
    }
    // Compared as versions, not as text, so "v0.2.0" matches "0.2.0". A description version that
    // cannot be parsed gives none, which also differs from 0 and is refused.
    if (compare_versions(*version, update.version) != 0) {
        return fail("the release description says version " + update.version + " but its signature says " + *version);
    }
    return ok_status();
}

std::string updater_platform_key() {
    utsname name{};
    uname(&name);
    return std::string("linux-") + name.machine;
}

Result<std::optional<UpdateInfo>> Updater::check() {
    ensure_curl_initialised();
    if (!config_.disabled_reason.empty()) return std::optional<UpdateInfo>();
    if (config_.endpoints.empty()) return fail("failed to check for updates: no update endpoints configured");
    std::string reasons;
    for (const auto& endpoint : config_.endpoints) {
        auto found = fetch_description(endpoint, config_);
        if (found) {
            // The lock covers only this assignment, not the request. An answer of "nothing newer"
            // also ends the loop and clears an earlier find, while a failure of every endpoint
            // leaves `pending_` as it was.
            std::lock_guard lock(mutex_);
            pending_ = *found;
            return found;
        }
        reasons += (reasons.empty() ? "" : "; ") + endpoint + ": " + found.error();
    }
    return fail("failed to check for updates: " + reasons);
}

Status Updater::install(const Progress& progress) {
    ensure_curl_initialised();
    std::optional<UpdateInfo> update;
    {
        // Works on a copy, so the mutex is not held during a download that may take minutes.
        std::lock_guard lock(mutex_);
        update = pending_;
    }
    if (!config_.disabled_reason.empty()) return fail("update refused: " + config_.disabled_reason);
    if (!update) return fail("no update to install: check for one first");
    if (config_.public_key.empty()) return fail("update refused: no updater public key is configured");
    auto key = parse_minisign_public_key(config_.public_key);
    if (!key) return prefixed("update refused: ", key.failure());
    if (update->signature.empty()) return fail("update refused: the update is not signed");
    auto signature = parse_minisign_signature(update->signature);
    if (!signature) return prefixed("update refused: ", signature.failure());
    // Everything the signature says about the release, before a byte is downloaded.
    if (auto release = check_signed_release(*key, *signature, *update, config_.current_version); !release) {
        return prefixed("update refused: ", release.failure());
    }
    const std::uint64_t limit = config_.max_download_bytes;
    if (update->size && *update->size > limit) {
        return fail("update refused: the download's stated size of " + std::to_string(*update->size) +
                    " bytes is above the limit of " + std::to_string(limit) + " bytes");
    }

    struct stat target_info {};
    // Fails early when there is no installed program to replace, and keeps its mode for the new
    // file.
    if (::stat(config_.target.c_str(), &target_info) != 0) {
        return fail("failed to install update: " + config_.target + ": " + errno_text());
    }
    const fs::path target(config_.target);
    const fs::path folder = config_.download_folder.empty() ? fs::path(app_cache_folder()) / "updates"
                                                            : fs::path(config_.download_folder);
    std::error_code made;
    // The error is not looked at here: if the folder cannot be used, mkstemp fails next and its
    // reason is reported.
    fs::create_directories(folder, made);
    std::string temporary = (folder / ("." + target.filename().string() + ".update-XXXXXX")).string();
    Download download;
    // mkstemp replaces the X's in place, so `temporary` holds the real name from here on.
    download.fd = ::mkstemp(temporary.data());
    if (download.fd < 0) return fail("failed to install update: " + folder.string() + ": " + errno_text());
    download.progress = &progress;
    // A stated size has already passed the maximum, so it can only tighten the bound.
    download.limit = update->size ? *update->size : limit;
    download.stall_limit = std::chrono::seconds(config_.stall_seconds);
    // The message is built before this body runs, so an errno text in it comes from the failed
    // call and not from the close or unlink here.
    const auto discard = [&](const std::string& message) -> Status {
        if (download.fd >= 0) ::close(download.fd);
        ::unlink(temporary.c_str());
        return fail(message);
    };

    Get get(update->url);
    if (!get.curl) return discard("failed to download update: cannot start a request");
    curl_easy_setopt(get.curl, CURLOPT_WRITEFUNCTION, write_download);
    curl_easy_setopt(get.curl, CURLOPT_WRITEDATA, &download);
    curl_easy_setopt(get.curl, CURLOPT_XFERINFOFUNCTION, report_download);
    curl_easy_setopt(get.curl, CURLOPT_XFERINFODATA, &download);
    // Needed for libcurl to call `report_download` at all; without it there would be no stall
    // guard and no progress.
    curl_easy_setopt(get.curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(get.curl, CURLOPT_CONNECTTIMEOUT_MS, config_.check_timeout_ms);
    curl_easy_setopt(get.curl, CURLOPT_TIMEOUT_MS, config_.download_timeout_ms);
    curl_easy_setopt(get.curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(download.limit));
    const CURLcode code = curl_easy_perform(get.curl);
    // The flags come before the general code test, since libcurl knows a stop by our callbacks
    // only as a write error or an abort.
    if (download.too_big || code == CURLE_FILESIZE_EXCEEDED) {
        return discard(update->size ? "update refused: the download is longer than its stated size of " +
                                          std::to_string(*update->size) + " bytes"
                                    : "update refused: the download is above the limit of " + std::to_string(limit) +
                                          " bytes");
    }
    if (download.stalled) return discard("failed to download update: the download stalled");
    if (code == CURLE_OPERATION_TIMEDOUT) {
        return discard("failed to download update: it took longer than " +
                       std::to_string(config_.download_timeout_ms / 1000) + " s");
    }
    if (code != CURLE_OK) return discard(std::string("failed to download update: ") + curl_easy_strerror(code));
    // Only a short download can get here, as a longer one was stopped above.
    if (update->size && download.received != *update->size) {
        return discard("update refused: the download has " + std::to_string(download.received) +
                       " bytes, its stated size is " + std::to_string(*update->size));
    }
    curl_off_t total = -1;
    curl_easy_getinfo(get.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
    // Sent outside the 100 ms throttle, so the caller sees the final count.
    if (progress) progress(download.received, total >= 0 ? std::optional<std::uint64_t>(std::uint64_t(total)) : std::nullopt);

    if (auto verified = download.digest.verify(*key, *signature); !verified) {
        return discard("update refused: " + verified.error());
    }
    // mkstemp creates the file readable and writable by its owner only, so the old program's
    // permission bits, execute included, are put on it. The sync comes before the rename so that
    // the target's name never points to contents not yet on disk.
    if (::fchmod(download.fd, target_info.st_mode & 07777) != 0 || ::fsync(download.fd) != 0 ||
        ::close(download.fd) != 0) {
        download.fd = -1;
        return discard("failed to install update: " + errno_text());
    }
    // Keeps `discard` from closing this number again, which another thread may have been given
    // since.
    download.fd = -1;
    // The rename swaps the file in one step, and the running process keeps using the old one.
    // EXDEV means the cache and the program are on different file systems.
    if (::rename(temporary.c_str(), config_.target.c_str()) != 0) {
        if (errno != EXDEV) return discard("failed to install update: " + errno_text());
        if (auto copied = copy_then_rename(temporary, target, target_info.st_mode & 07777); !copied) {
            return discard("failed to install update: " + copied.error());
        }
        ::unlink(temporary.c_str());
    }
    sync_folder(target.parent_path());
    std::lock_guard lock(mutex_);
    // A second `install` then asks for a new check instead of repeating this one.
    pending_.reset();
    return ok_status();
}

}  // namespace lumora::shell
