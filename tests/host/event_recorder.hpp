// An event sink that keeps what it receives, for tests of the folder watcher.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "host/event_sink.hpp"

namespace lumora::testing {

class EventRecorder final : public host::EventSink {
public:
    struct Event {
        std::string name;
        nlohmann::ordered_json payload;
        std::chrono::steady_clock::time_point at;
    };

    void emit(const std::string& name, const nlohmann::ordered_json& payload) override {
        std::lock_guard lock(mutex_);
        events_.push_back({name, payload, std::chrono::steady_clock::now()});
        changed_.notify_all();
    }

    // Waits until at least `count` events arrived or the time is up; answers what arrived.
    std::vector<Event> wait_for(std::size_t count, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, timeout, [&] { return events_.size() >= count; });
        return events_;
    }

    std::vector<Event> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }

    void clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Event> events_;
};

}  // namespace lumora::testing
