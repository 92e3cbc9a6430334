// A queue of jobs run by one thread, the "main thread" of the browser transport (which has no
// window event loop): main-thread commands and services run there one at a time, as in the window.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace lumora::shell {

class MainQueue {
public:
    void post(std::function<void()> job) {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        wake_.notify_one();
    }

    // Runs jobs on the calling thread until `stop` is called or `should_stop` turns true (checked a
    // few times a second, for signal handlers that may only set a flag).
    void run(const std::atomic<bool>* should_stop = nullptr) {
        std::unique_lock lock(mutex_);
        while (!stopped_ && !(should_stop && *should_stop)) {
            if (jobs_.empty()) {
                wake_.wait_for(lock, std::chrono::milliseconds(200));
                continue;
            }
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
            lock.lock();
        }
    }

    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        wake_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopped_ = false;
};

}  // namespace lumora::shell
