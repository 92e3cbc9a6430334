// The threads of the browser transport's HTTP server: one per connection, up to a cap. A fixed pool
// lets a handful of idle keep-alive sockets, slow senders or open event streams take every thread
// and stall the bridge; with a thread per connection a call never waits behind another connection.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

#include <httplib.h>

namespace lumora::shell {

class ConnectionThreads final : public httplib::TaskQueue {
public:
    // Connections beyond `max_threads` wait in order until a thread is free.
    explicit ConnectionThreads(std::size_t max_threads) : max_threads_(max_threads) {}
    ~ConnectionThreads() override { shutdown(); }

    void enqueue(std::function<void()> connection) override;
    // Runs what is queued and returns once every thread has ended.
    void shutdown() override;

private:
    void run(std::function<void()> connection);

    const std::size_t max_threads_;
    std::mutex mutex_;
    std::condition_variable all_ended_;
    std::deque<std::function<void()>> waiting_;
    std::size_t running_ = 0;
};

}  // namespace lumora::shell
