// The running watcher of the scan folders: the platform's change notifier (change_notifier.hpp)
// with a thread of its own that
// debounces raw changes (ChangeDebouncer, 400 ms quiet time) and hands each batch of changed paths
// to a handler on that thread. Folders are watched either alone (changes of their direct entries)
// or recursively (their whole tree, following folders created or moved in later).
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/result.hpp"
#include "host/change_notifier.hpp"

namespace lumora::host {

inline constexpr std::chrono::milliseconds kWatchQuietTime{400};

// True when `path` begins with every component of `folder` (the folder itself included). Empty and
// "." components are ignored, so "/out/" and "/out//x" compare as expected; "/output" does not lie
// in "/out".
bool path_lies_in(std::string_view path, std::string_view folder);

class FolderWatcher {
public:
    using BatchHandler = std::function<void(const std::vector<std::string>& changed_paths)>;

    // Starts the notifier and its thread. Fails with the system's description.
    static Result<std::shared_ptr<FolderWatcher>> start(BatchHandler handler,
                                                        std::chrono::milliseconds quiet_time = kWatchQuietTime);

    // Stops the thread (waiting for a batch being handled) and releases the notifier.
    ~FolderWatcher();
    FolderWatcher(const FolderWatcher&) = delete;
    FolderWatcher& operator=(const FolderWatcher&) = delete;

    // Adds a watched folder; false when it cannot be watched (missing, not a folder, no permission).
    bool watch(const std::string& folder, bool recursive);

    // Number of kernel watches held (one per watched folder of a tree); for tests.
    std::size_t watch_count() const;

private:
    struct Watch {
        std::string path;
        bool recursive = false;
    };

    FolderWatcher(std::unique_ptr<ChangeNotifier> notifier, BatchHandler handler, std::chrono::milliseconds quiet_time);
    void run();
    void read_changes(std::vector<std::string>& changed);
    int add_one(const std::string& folder, bool recursive);   // the notifier's watch, or -1
    void add_tree(const std::string& folder);                 // a folder and every folder below it
    void forget_tree(const std::string& folder);              // a folder that moved away, with its tree

    std::unique_ptr<ChangeNotifier> notifier_;
    BatchHandler handler_;
    std::chrono::milliseconds quiet_time_;
    std::vector<std::string> roots_;  // for a rescan after the kernel's queue overflowed
    mutable std::mutex watches_mutex_;
    std::map<int, Watch> watches_;
    std::thread thread_;
};

}  // namespace lumora::host
