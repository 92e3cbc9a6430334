// The change notifier on Linux: inotify for the watches, an eventfd to end a wait, poll for both.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "host/change_notifier.hpp"

namespace lumora::host {
namespace {

// Everything that changes what a folder listing or a file's content shows.
constexpr std::uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                     IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// While changes keep coming (a folder filling with items, each written in many small steps), they
// are taken at most once per this time instead of waking the watcher for each event. The first
// change after a quiet spell is still taken at once; the watcher's quiet time is far longer.
constexpr std::chrono::milliseconds kGatherTime{20};
using Clock = std::chrono::steady_clock;

class InotifyNotifier final : public ChangeNotifier {
public:
    InotifyNotifier(int notifier, int wake) : notifier_(notifier), wake_(wake) {}
    ~InotifyNotifier() override {
        ::close(notifier_);
        ::close(wake_);
    }
    InotifyNotifier(const InotifyNotifier&) = delete;
    InotifyNotifier& operator=(const InotifyNotifier&) = delete;

    int add(const std::string& folder) override { return ::inotify_add_watch(notifier_, folder.c_str(), kWatchMask); }
    void remove(int watch) override { ::inotify_rm_watch(notifier_, watch); }

    bool wait(std::optional<std::chrono::milliseconds> timeout) override {
        const auto started = Clock::now();
        pollfd fds[2] = {{wake_, POLLIN, 0}, {notifier_, POLLIN, 0}};
        if (::poll(fds, 2, timeout ? int(timeout->count()) : -1) < 0 && errno != EINTR) return false;
        if (fds[0].revents) return false;  // stop requested
        if (!fds[1].revents) return true;
        // Changes arrived soon after the last take: let more gather, waking only for a stop or the
        // end of the caller's timeout.
        auto gather_until = last_take_ + kGatherTime;
        if (timeout) gather_until = std::min(gather_until, started + *timeout);
        const auto rest = std::chrono::ceil<std::chrono::milliseconds>(gather_until - Clock::now());
        if (rest.count() <= 0) return true;
        pollfd stop_only{wake_, POLLIN, 0};
        if (::poll(&stop_only, 1, int(rest.count())) < 0 && errno != EINTR) return false;
        return !stop_only.revents;
    }

    void take(std::vector<RawChange>& out) override {
        last_take_ = Clock::now();
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t n = ::read(notifier_, buffer, sizeof buffer);
            if (n <= 0) return;  // drained (EAGAIN), or a notifier error: nothing to deliver
            for (ssize_t offset = 0; offset < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                RawChange change;
                change.watch = event->wd;
                if (event->len) change.name = event->name;
                change.folder = event->mask & IN_ISDIR;
                change.arrived = event->mask & (IN_CREATE | IN_MOVED_TO);
                change.left = event->mask & IN_MOVED_FROM;
                change.watch_ended = event->mask & IN_IGNORED;
                change.overflow = event->mask & IN_Q_OVERFLOW;
                out.push_back(std::move(change));
            }
        }
    }

    void stop() override {
        const std::uint64_t one = 1;
        (void)!::write(wake_, &one, sizeof one);
    }

private:
    int notifier_;  // inotify descriptor
    int wake_;      // eventfd that ends a wait
    Clock::time_point last_take_{};  // of the watcher's thread, which alone waits and takes
};

}  // namespace

Result<std::unique_ptr<ChangeNotifier>> open_change_notifier() {
    const int notifier = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (notifier < 0) return system_failure(errno);
    const int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake < 0) {
        const int err = errno;
        ::close(notifier);
        return system_failure(err);
    }
    return std::unique_ptr<ChangeNotifier>(std::make_unique<InotifyNotifier>(notifier, wake));
}

}  // namespace lumora::host
