// A queue of jobs run by one thread, the "main thread" of the browser transport (which has no
// window event loop): main-thread commands and services run there one at a time, as in the window.
#pragma once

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

    // Runs jobs on the calling thread until `stop` is called. Between jobs the thread sleeps until
    // the next one is posted (an idle station wakes it for nothing).
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopped_ || !jobs_.empty(); });
            if (stopped_) return;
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
