/*
 * Finds a newer release and swaps it in for the installed program file. A check fetches the JSON
 * description from one endpoint after another and stores the outcome in pending_; an install
 * copies that entry, streams the download into a temporary file, verifies it and renames it over
 * the target. So a check has to come before an install. The mutex guards pending_ alone and is not
 * held during network or disk work. Both transfers start from the same curl options, and curl
 * calls the free functions here with a pointer to the caller's state.
 */
#include "shell/updater.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "shell/minisign.hpp"
#include "shell/version.hpp"

namespace lumora::shell {

void ensure_curl_initialised();  // http_client.cpp

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::size_t kMaxDescriptionBytes = 1 << 20;

// A curl handle set up for a plain, checked GET.
struct Get {
    // This initialiser runs before the constructor body, which leaves curl null on failure;
    // callers test it before use.
    CURL* curl = curl_easy_init();
    ~Get() {
        if (curl) curl_easy_cleanup(curl);
    }
    explicit Get(const std::string& url) {
        if (!curl) return;
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        // Redirects are followed, so they need the same protocol limit as the first address.
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        // Keeps curl from using signals for its time-outs, which would affect the whole
        // multi-threaded process.
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        // A status of 400 or above makes the transfer fail, so an error page is neither parsed as
        // a description nor saved as a program.
        curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    }
};

// Returning fewer bytes than offered makes curl abort with a write error, which is how a
// description over 1 MiB (1 << 20 bytes) ends as a failed endpoint.
std::size_t append_limited(char* data, std::size_t size, std::size_t count, void* out) {
    auto* text = static_cast<std::string*>(out);
    if (text->size() + size * count > kMaxDescriptionBytes) return 0;
    text->append(data, size * count);
    return size * count;
}

// Three outcomes: an error lets check try the next endpoint, an empty optional means this endpoint
// answered but has nothing newer, and a filled one is complete with url and signature.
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
    // 204 means "no content": the server has no update, and there is no body to parse.
    if (status == 204) return std::optional<UpdateInfo>();

    // With exceptions off, malformed text gives a discarded value, which is not an object and so
    // fails the test below.
    const json description = json::parse(body, nullptr, false);
    if (!description.is_object() || !description.contains("version") || !description["version"].is_string()) {
        return fail("invalid release description");
    }
    UpdateInfo info;
    info.version = description["version"].get<std::string>();
    if (description.contains("notes") && description["notes"].is_string()) info.notes = description["notes"];
    if (description.contains("pub_date") && description["pub_date"].is_string()) info.date = description["pub_date"];
    const auto newer = compare_versions(info.version, config.current_version);
    if (!newer) return fail("invalid version " + info.version);
    // Equal and older versions both end here, so an endpoint cannot offer a downgrade. With 0.9.2
    // running, 0.10.0 compares as 1 and goes on, while 0.9.1 gives -1 and counts as no update.
    if (*newer <= 0) return std::optional<UpdateInfo>();

    const json platforms = description.value("platforms", json::object());
    if (!platforms.is_object() || !platforms.contains(config.platform) || !platforms[config.platform].is_object()) {
        return fail("the release has no download for " + config.platform);
    }
    const json& download = platforms[config.platform];
    if (!download.contains("url") || !download["url"].is_string() || !download.contains("signature") ||
        !download["signature"].is_string()) {
        return fail("the release's download for " + config.platform + " lacks its url or signature");
    }
    info.url = download["url"];
    info.signature = download["signature"];
    return std::optional<UpdateInfo>(std::move(info));
}

// State shared by the two curl callbacks during one transfer. It must outlive the transfer,
// because curl holds a bare pointer to it.
struct Download {
    int fd = -1;
    const Updater::Progress* progress = nullptr;
    std::uint64_t received = 0;
    // Starts at the clock's epoch, so the first progress call is normally not throttled.
    std::chrono::steady_clock::time_point last_report{};
    // The stall guard: the download is abandoned when no byte arrived for this long.
    std::chrono::seconds stall_limit{30};
    std::uint64_t received_at_last_change = 0;
    // Counting from construction makes the time spent connecting part of the stall limit too.
    std::chrono::steady_clock::time_point last_change = std::chrono::steady_clock::now();
    bool stalled = false;
};

// A single write may store only part of the chunk, hence the loop. Returning 0 for a non-empty
// chunk tells curl that writing failed and ends the transfer.
std::size_t write_download(char* data, std::size_t size, std::size_t count, void* self) {
    auto* d = static_cast<Download*>(self);
    std::size_t written = 0;
    while (written < size * count) {
        const ssize_t n = ::write(d->fd, data + written, size * count - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return 0;
        written += std::size_t(n);
    }
    d->received += written;
    return written;
}

// curl calls this regularly even while no data arrives, which is what lets it notice a stall. With
// a limit of 30 s and the last byte seen at 5 s, the first call after 35 s ends the transfer.
int report_download(void* self, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
    auto* d = static_cast<Download*>(self);
    const auto clock = std::chrono::steady_clock::now();
    if (d->received != d->received_at_last_change) {
        d->received_at_last_change = d->received;
        d->last_change = clock;
    } else if (clock - d->last_change > d->stall_limit) {
        d->stalled = true;
        return 1;  // ends the transfer
    }
    // The callback may be an empty function; otherwise it is called at most every 100 ms. curl
    // gives a total of 0 while the size is unknown, which is passed on as none.
    if (*d->progress && clock - d->last_report >= std::chrono::milliseconds(100)) {
        d->last_report = clock;
        (*d->progress)(std::uint64_t(now), total > 0 ? std::optional<std::uint64_t>(std::uint64_t(total)) : std::nullopt);
    }
    return 0;
}

Result<std::string> read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail(std::strerror(errno));
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return fail(std::strerror(errno));
    return bytes;
}

}  // namespace

std::string updater_platform_key() {
    utsname name{};
    uname(&name);
    return std::string("linux-") + name.machine;
}

Result<std::optional<UpdateInfo>> Updater::check() {
    ensure_curl_initialised();
    // Returns before touching the network or pending_.
    if (!config_.disabled_reason.empty()) return std::optional<UpdateInfo>();
    if (config_.endpoints.empty()) return fail("failed to check for updates: no update endpoints configured");
    std::string reasons;
    // The first endpoint that answers decides, even if its answer is "nothing newer"; later ones
    // are asked only after a failure.
    for (const auto& endpoint : config_.endpoints) {
        auto found = fetch_description(endpoint, config_);
        if (found) {
            std::lock_guard lock(mutex_);
            // An empty answer overwrites an earlier find, so install then refuses until another
            // check finds a release.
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
        std::lock_guard lock(mutex_);
        // Working on a copy lets a check run during a long download without waiting for it.
        update = pending_;
    }
    if (!config_.disabled_reason.empty()) return fail("update refused: " + config_.disabled_reason);
    if (!update) return fail("no update to install: check for one first");
    if (config_.public_key.empty()) return fail("update refused: no updater public key is configured");
    auto key = parse_minisign_public_key(config_.public_key);
    if (!key) return fail("update refused: " + key.error());
    if (update->signature.empty()) return fail("update refused: the update is not signed");

    struct stat target_info {};
    // Done before downloading: a missing target fails early, and its mode is needed for the new
    // file.
    if (::stat(config_.target.c_str(), &target_info) != 0) {
        return fail("failed to install update: " + config_.target + ": " + std::strerror(errno));
    }
    const fs::path target(config_.target);
    // The same folder keeps the later rename within one file system. For /opt/app/tool the pattern
    // is /opt/app/.tool.update-XXXXXX, and mkstemp writes the final name into this string.
    std::string temporary = (target.parent_path() / ("." + target.filename().string() + ".update-XXXXXX")).string();
    Download download;
    download.fd = ::mkstemp(temporary.data());
    if (download.fd < 0) return fail("failed to install update: " + std::string(std::strerror(errno)));
    download.progress = &progress;
    download.stall_limit = std::chrono::seconds(config_.stall_seconds);
    // Failure exit once the temporary file exists. Callers build the message first, so errno is
    // read before close and unlink can change it.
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
    // curl leaves the progress callback off by default; without this line the stall guard would
    // never run.
    curl_easy_setopt(get.curl, CURLOPT_NOPROGRESS, 0L);
    // Limits connecting only. The transfer itself has no total time limit, so a slow download may
    // continue as long as bytes keep arriving.
    curl_easy_setopt(get.curl, CURLOPT_CONNECTTIMEOUT_MS, config_.check_timeout_ms);
    const CURLcode code = curl_easy_perform(get.curl);
    // Tested before the code, which would only say that a callback aborted the transfer.
    if (download.stalled) return discard("failed to download update: the download stalled");
    if (code != CURLE_OK) return discard(std::string("failed to download update: ") + curl_easy_strerror(code));
    curl_off_t total = -1;
    curl_easy_getinfo(get.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
    // The throttle may have swallowed the last report, so the final count is sent here.
    if (progress) progress(download.received, total >= 0 ? std::optional<std::uint64_t>(std::uint64_t(total)) : std::nullopt);

    // The contents must reach the disk before the rename, or a crash could leave the program's
    // name on an incomplete file.
    if (::fsync(download.fd) != 0) return discard("failed to install update: " + std::string(std::strerror(errno)));
    auto bytes = read_whole(temporary);
    if (!bytes) return discard("failed to install update: " + bytes.error());
    // Checks the bytes read back from the file, not those seen in transit.
    if (auto verified = verify_minisign(*key, update->signature, *bytes); !verified) {
        return discard("update refused: " + verified.error());
    }
    // mkstemp creates the file readable and writable by its owner only, so the old program's
    // permission bits, including execute, are copied over.
    if (::fchmod(download.fd, target_info.st_mode & 07777) != 0 || ::close(download.fd) != 0) {
        download.fd = -1;
        return discard("failed to install update: " + std::string(std::strerror(errno)));
    }
    download.fd = -1;
    // The rename is atomic: the path leads to either the old or the new file, and a running
    // program keeps its old one.
    if (::rename(temporary.c_str(), config_.target.c_str()) != 0) {
        return discard("failed to install update: " + std::string(std::strerror(errno)));
    }
    // Flushes the folder entry so the rename survives a crash. The update is already in place, so
    // failures here are not reported.
    if (const int dir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    std::lock_guard lock(mutex_);
    // Reached only on success; a failed install keeps the entry and can be tried again without
    // another check.
    pending_.reset();
    return ok_status();
}

}  // namespace lumora::shell
