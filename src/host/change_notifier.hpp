// The seam between the folder watcher and the platform's file-system notifications: watches of
// single folders and the raw changes they report, waited for on the watcher's own thread. The
// watcher (folder_watcher.cpp) does the rest: trees, debouncing, batches. Linux implements it with
// inotify (posix_inotify_notifier.cpp); a second platform implements this interface.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace lumora::host {

// One change a watch reported.
struct RawChange {
    int watch = -1;           // the watch it came from
    std::string name;         // the entry of the watched folder, empty for the folder itself
    bool folder = false;      // the entry is a folder
    bool arrived = false;     // it was created or moved in
    bool left = false;        // it was moved away
    bool watch_ended = false; // the watch is gone (its folder removed): nothing to report
    bool overflow = false;    // changes were lost: everything watched may have changed
};

class ChangeNotifier {
public:
    virtual ~ChangeNotifier() = default;

    // Watches the direct entries of `folder`; -1 when it cannot be watched (missing, not a folder,
    // no permission). A folder watched twice keeps its watch.
    virtual int add(const std::string& folder) = 0;
    virtual void remove(int watch) = 0;

    // Waits until changes arrive or `timeout` passes (forever without one); false once stop() was
    // called or the notifier failed.
    virtual bool wait(std::optional<std::chrono::milliseconds> timeout) = 0;

    // Appends every change that has arrived to `out` (none when nothing has).
    virtual void take(std::vector<RawChange>& out) = 0;

    // From another thread: ends a wait() in progress; every later wait() returns false.
    virtual void stop() = 0;
};

// The platform's notifier. Fails with the system's description.
Result<std::unique_ptr<ChangeNotifier>> open_change_notifier();

}  // namespace lumora::host
