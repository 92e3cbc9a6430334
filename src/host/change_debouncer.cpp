/*
 * Keeps one pending entry per changed path and decides from its two times when to announce it. add
 * records changes, next_due tells the caller how long to wait, and take_due collects what is
 * ready.
 */
#include "host/change_debouncer.hpp"

#include <algorithm>

namespace lumora::host {

void ChangeDebouncer::add(const std::string& path, Clock::time_point now) {
    auto [it, inserted] = pending_.try_emplace(path, Pending{now, now, true});
    if (!inserted) {
        it->second.last_change = now;
        it->second.undelivered = true;
    }
}

std::vector<std::string> ChangeDebouncer::take_due(Clock::time_point now) {
    std::vector<std::string> due;
    for (auto it = pending_.begin(); it != pending_.end();) {
        Pending& p = it->second;
        if (now - p.last_change >= quiet_) {
            // Quiet long enough: the burst is over.
            if (p.undelivered) due.push_back(it->first);
            it = pending_.erase(it);
            continue;
        }
        // With a quiet time of 2 s and steady changes from 0 s, the path is announced at 2 s and
        // its window restarts there.
        if (p.undelivered && p.last_change - p.window_start >= quiet_) {
            // Still changing after a whole quiet time: announce it now and keep watching.
            due.push_back(it->first);
            p.undelivered = false;
            p.window_start = now;
        }
        ++it;
    }
    return due;
}

std::optional<ChangeDebouncer::Clock::time_point> ChangeDebouncer::next_due() const {
    std::optional<Clock::time_point> earliest;
    for (const auto& [path, p] : pending_) {
        const auto quiet_at = p.last_change + quiet_;
        const bool changing_for_long = p.undelivered && p.last_change - p.window_start >= quiet_;
        // A path changing for long yields a moment already reached, so the caller need not wait.
        const auto due = changing_for_long ? p.last_change : quiet_at;
        if (!earliest || due < *earliest) earliest = due;
    }
    return earliest;
}

}  // namespace lumora::host
