/*
 * Runs each connection on a detached thread while fewer than max_threads_ are running; further
 * ones wait in waiting_ for a thread to finish its current one. mutex_ guards both the count and
 * the queue.
 */
#include "shell/connection_threads.hpp"

#include <thread>

namespace lumora::shell {

void ConnectionThreads::enqueue(std::function<void()> connection) {
    std::unique_lock lock(mutex_);
    if (running_ >= max_threads_) {
        waiting_.push_back(std::move(connection));
        return;
    }
    ++running_;
    lock.unlock();
    std::thread([this, connection = std::move(connection)]() mutable { run(std::move(connection)); }).detach();
}

void ConnectionThreads::run(std::function<void()> connection) {
    for (;;) {
        connection();
        // Taken only after the connection has finished, so a long-lived one doesn't block
        // enqueue().
        std::lock_guard lock(mutex_);
        if (waiting_.empty()) {
            // Notified under the lock, so shutdown() can't return while all_ended_ is still in use
            // here.
            if (--running_ == 0) all_ended_.notify_all();
            return;
        }
        // A queued connection takes over this thread.
        connection = std::move(waiting_.front());
        waiting_.pop_front();
    }
}

void ConnectionThreads::shutdown() {
    std::unique_lock lock(mutex_);
    all_ended_.wait(lock, [this] { return running_ == 0; });
}

}  // namespace lumora::shell
