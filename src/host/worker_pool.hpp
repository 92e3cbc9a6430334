// A fixed set of threads taking jobs from one queue. The dispatcher keeps two: a small one for
// the command tasks (argument taking, quick checks) and the blocking pool for file, PDF and image
// work, so that slow bodies never hold up the taking of new commands.
//
// A new job wakes the thread that went idle last. A sheet's commands follow one another
// (extract, align, decode), so they mostly run on the same thread, which the scheduler keeps on
// the core whose caches still hold the page; waking the longest-idle thread instead moved each
// command to another core and made it fetch the page again.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace lumora::host {

class WorkerPool {
public:
    explicit WorkerPool(std::size_t threads);
    ~WorkerPool();  // finishes the queued jobs, then joins
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Jobs must not throw; the dispatcher wraps every body.
    void post(std::function<void()> job);

private:
    // A waiting thread, kept on that thread's stack while it runs.
    struct Sleeper {
        std::condition_variable wake;
        bool woken = false;
    };
    void run();

    std::mutex mutex_;
    std::deque<std::function<void()>> jobs_;
    std::vector<Sleeper*> idle_;  // waiting threads, the most recently idle last
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace lumora::host
