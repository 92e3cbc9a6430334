#include "host/folder_watcher.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>

#include "host/change_debouncer.hpp"

namespace lumora::host {
namespace {

namespace fs = std::filesystem;
using Clock = ChangeDebouncer::Clock;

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
    auto notifier = open_change_notifier();
    if (!notifier) return notifier.failure();
    std::shared_ptr<FolderWatcher> watcher(new FolderWatcher(std::move(notifier).value(), std::move(handler), quiet_time));
    try {
        watcher->thread_ = std::thread([raw = watcher.get()] { raw->run(); });
    } catch (const std::system_error& e) {
        return fail(e.what());  // the destructor releases the notifier
    }
    return watcher;
}

FolderWatcher::FolderWatcher(std::unique_ptr<ChangeNotifier> notifier, BatchHandler handler,
                             std::chrono::milliseconds quiet_time)
    : notifier_(std::move(notifier)), handler_(std::move(handler)), quiet_time_(quiet_time) {}

FolderWatcher::~FolderWatcher() {
    if (thread_.joinable()) {
        notifier_->stop();
        thread_.join();
    }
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
    const int wd = notifier_->add(folder);
    if (wd < 0) return -1;
    std::lock_guard lock(watches_mutex_);
    // The notifier gives one watch per folder: a folder reached twice (the input folder inside the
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
            notifier_->remove(it->first);
            it = watches_.erase(it);
        } else {
            ++it;
        }
    }
}

void FolderWatcher::read_changes(std::vector<std::string>& changed) {
    std::vector<RawChange> raw;
    notifier_->take(raw);
    for (const RawChange& change : raw) {
        if (change.overflow) {
            // Changes were lost: report every watched root so that the UI looks again.
            std::lock_guard lock(watches_mutex_);
            changed.insert(changed.end(), roots_.begin(), roots_.end());
            continue;
        }
        Watch watch;
        {
            std::lock_guard lock(watches_mutex_);
            const auto found = watches_.find(change.watch);
            if (found == watches_.end()) continue;
            if (change.watch_ended) {
                watches_.erase(found);
                continue;
            }
            watch = found->second;
        }
        const std::string path = join(watch.path, change.name);
        const bool folder_event = change.folder && !change.name.empty();
        if (folder_event && watch.recursive) {
            if (change.left) forget_tree(path);
            if (change.arrived) {
                add_one(path, true);
                add_tree(path);
            }
        }
        changed.push_back(path);
    }
}

void FolderWatcher::run() {
    ChangeDebouncer debouncer(quiet_time_);
    std::vector<std::string> changed;
    auto next_tick = Clock::now();
    for (;;) {
        std::optional<std::chrono::milliseconds> timeout;  // none: until a change arrives
        if (const auto due = debouncer.next_due()) {
            // Wake at the first tick at or after the earliest due time.
            auto wake_at = std::max(*due, next_tick);
            timeout = std::max(std::chrono::milliseconds(0), std::chrono::ceil<std::chrono::milliseconds>(wake_at - Clock::now()));
        }
        if (!notifier_->wait(timeout)) return;  // stop requested
        changed.clear();
        read_changes(changed);
        if (!changed.empty()) {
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
