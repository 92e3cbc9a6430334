/*
 * Runs posted jobs on a fixed set of threads, with one mutex guarding the queue, the idle list and
 * the stop flag. A thread adds itself to the idle list only when the queue is empty, and whoever
 * wakes it takes it off again.
 */
#include "host/worker_pool.hpp"

namespace lumora::host {

WorkerPool::WorkerPool(std::size_t threads) {
    idle_.reserve(threads);
    threads_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (Sleeper* sleeper : idle_) {
            sleeper->woken = true;
            sleeper->wake.notify_one();
        }
        idle_.clear();
    }
    for (auto& t : threads_) t.join();
}

void WorkerPool::post(std::function<void()> job) {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    // No wake is lost here, because a thread checks the queue under this same mutex before it goes
    // idle.
    if (idle_.empty()) return;  // every thread is busy; one takes the job when it finishes
    Sleeper* last = idle_.back();
    idle_.pop_back();
    last->woken = true;
    last->wake.notify_one();
}

void WorkerPool::run() {
    Sleeper self;
    std::unique_lock lock(mutex_);
    for (;;) {
        if (!jobs_.empty()) {
            std::function<void()> job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
            lock.lock();
            continue;
        }
        if (stopping_) return;  // stopping and drained
        self.woken = false;
        idle_.push_back(&self);
        // The flag makes a spurious wake-up go back to waiting.
        self.wake.wait(lock, [&] { return self.woken; });
    }
}

}  // namespace lumora::host
