// Gathers file-system changes per path and hands them out in batches: a path once it has been quiet
// for the quiet time, and a path whose changes have gone on for longer than the quiet time at once
// and then about once per quiet time while they go on, so that a long write is still announced. One change burst of a path thus gives one delivery, not
// one per write. Pure bookkeeping with the time passed in, so it can be tested without a clock.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace lumora::host {

class ChangeDebouncer {
public:
    using Clock = std::chrono::steady_clock;

    explicit ChangeDebouncer(Clock::duration quiet_time) : quiet_(quiet_time) {}

    void add(const std::string& path, Clock::time_point now);

    // The paths due at `now`, in no particular order; they leave the debouncer unless still changing.
    std::vector<std::string> take_due(Clock::time_point now);

    // The earliest moment at which a path may become due, or none when nothing waits.
    std::optional<Clock::time_point> next_due() const;

    bool empty() const { return pending_.empty(); }

private:
    struct Pending {
        Clock::time_point window_start;  // first change, or the last delivery while it kept changing
        Clock::time_point last_change;
        bool undelivered = true;         // a change arrived after the last delivery
    };
    Clock::duration quiet_;
    std::unordered_map<std::string, Pending> pending_;
};

}  // namespace lumora::host
