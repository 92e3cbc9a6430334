#include "host/folder_watcher.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "host/change_debouncer.hpp"

namespace lumora::host {
namespace {

namespace fs = std::filesystem;
using Clock = ChangeDebouncer::Clock;

// Everything that changes what a folder listing or a file's content shows.
constexpr std::uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                     IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// Batches go out at most once per tick, so a burst of changes over many paths gives a bounded
// number of batches (about one per tick while it lasts) instead of one per path.
constexpr auto kTick = std::chrono::milliseconds(100);

std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view part = path.substr(start, end - start);
        if (!part.empty() && part != ".") parts.push_back(part);
        start = end + 1;
    }
    return parts;
}

std::string join(const std::string& folder, std::string_view name) {
    if (name.empty()) return folder;
    std::string path = folder;
    if (path.empty() || path.back() != '/') path += '/';
    path += name;
    return path;
}

}  // namespace

bool path_lies_in(std::string_view path, std::string_view folder) {
    // Both absolute or both relative: "/a" does not lie in "a".
    if ((!path.empty() && path[0] == '/') != (!folder.empty() && folder[0] == '/')) return false;
    const auto inner = components(path);
    const auto outer = components(folder);
    if (outer.size() > inner.size()) return false;
    return std::equal(outer.begin(), outer.end(), inner.begin());
}

Result<std::shared_ptr<FolderWatcher>> FolderWatcher::start(BatchHandler handler, std::chrono::milliseconds quiet_time) {
    const int notifier = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (notifier < 0) return system_failure(errno);
    const int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake < 0) {
        const int err = errno;
        ::close(notifier);
        return system_failure(err);
    }
    std::shared_ptr<FolderWatcher> watcher(new FolderWatcher(notifier, wake, std::move(handler), quiet_time));
    try {
        watcher->thread_ = std::thread([raw = watcher.get()] { raw->run(); });
    } catch (const std::system_error& e) {
        return fail(e.what());  // the destructor closes both descriptors
    }
    return watcher;
}

FolderWatcher::FolderWatcher(int notifier, int wake, BatchHandler handler, std::chrono::milliseconds quiet_time)
    : notifier_(notifier), wake_(wake), handler_(std::move(handler)), quiet_time_(quiet_time) {}

FolderWatcher::~FolderWatcher() {
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        (void)!::write(wake_, &one, sizeof one);
        thread_.join();
    }
    ::close(notifier_);
    ::close(wake_);
}

bool FolderWatcher::watch(const std::string& folder, bool recursive) {
    if (add_one(folder, recursive) < 0) return false;
    {
        std::lock_guard lock(watches_mutex_);
        roots_.push_back(folder);
    }
    if (recursive) add_tree(folder);
    return true;
}

std::size_t FolderWatcher::watch_count() const {
    std::lock_guard lock(watches_mutex_);
    return watches_.size();
}

int FolderWatcher::add_one(const std::string& folder, bool recursive) {
    const int wd = ::inotify_add_watch(notifier_, folder.c_str(), kWatchMask);
    if (wd < 0) return -1;
    std::lock_guard lock(watches_mutex_);
    // The kernel gives one descriptor per folder: a folder reached twice (the input folder inside the
    // output tree, a folder moved within the tree) keeps its descriptor and takes the newest path.
    Watch& w = watches_[wd];
    w.path = folder;
    w.recursive = w.recursive || recursive;
    return wd;
}

void FolderWatcher::add_tree(const std::string& folder) {
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code type_ec;
        if (it->is_directory(type_ec) && !it->is_symlink(type_ec)) add_one(it->path().string(), true);
    }
}

void FolderWatcher::forget_tree(const std::string& folder) {
    std::lock_guard lock(watches_mutex_);
    for (auto it = watches_.begin(); it != watches_.end();) {
        if (path_lies_in(it->second.path, folder)) {
            ::inotify_rm_watch(notifier_, it->first);
            it = watches_.erase(it);
        } else {
            ++it;
        }
    }
}

void FolderWatcher::read_changes(std::vector<std::string>& changed) {
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(notifier_, buffer, sizeof buffer);
        if (n <= 0) return;  // drained (EAGAIN), or a notifier error: nothing to deliver
        for (ssize_t offset = 0; offset < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                // Changes were lost: report every watched root so that the UI looks again.
                std::lock_guard lock(watches_mutex_);
                changed.insert(changed.end(), roots_.begin(), roots_.end());
                continue;
            }
            Watch watch;
            {
                std::lock_guard lock(watches_mutex_);
                const auto found = watches_.find(event->wd);
                if (found == watches_.end()) continue;
                if (event->mask & IN_IGNORED) {
                    watches_.erase(found);
                    continue;
                }
                watch = found->second;
            }
            const std::string path = join(watch.path, event->len ? std::string_view(event->name) : std::string_view());
            const bool folder_event = (event->mask & IN_ISDIR) && event->len;
            if (folder_event && watch.recursive) {
                if (event->mask & IN_MOVED_FROM) forget_tree(path);
                if (event->mask & (IN_CREATE | IN_MOVED_TO)) {
                    add_one(path, true);
                    add_tree(path);
                }
            }
            changed.push_back(path);
        }
    }
}

void FolderWatcher::run() {
    ChangeDebouncer debouncer(quiet_time_);
    std::vector<std::string> changed;
    auto next_tick = Clock::now();
    for (;;) {
        int timeout_ms = -1;
        if (const auto due = debouncer.next_due()) {
            // Wake at the first tick at or after the earliest due time.
            auto wake_at = std::max(*due, next_tick);
            timeout_ms = static_cast<int>(std::max<std::int64_t>(
                0, std::chrono::ceil<std::chrono::milliseconds>(wake_at - Clock::now()).count()));
        }
        pollfd fds[2] = {{wake_, POLLIN, 0}, {notifier_, POLLIN, 0}};
        if (::poll(fds, 2, timeout_ms) < 0 && errno != EINTR) return;
        if (fds[0].revents) return;  // stop requested
        if (fds[1].revents & POLLIN) {
            changed.clear();
            read_changes(changed);
            const auto now = Clock::now();
            for (const auto& path : changed) debouncer.add(path, now);
        }
        const auto now = Clock::now();
        if (now < next_tick) continue;
        auto batch = debouncer.take_due(now);
        next_tick = now + kTick;
        if (batch.empty()) continue;
        try {
            handler_(batch);
        } catch (...) {
            // A failing handler must not end the watcher; the next batch is delivered as usual.
        }
    }
}

}  // namespace lumora::host
