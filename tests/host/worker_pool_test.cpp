#include "host/worker_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <set>

namespace lumora::host {
namespace {

using namespace std::chrono_literals;

// Each job waits until every thread holds one: passes only if posting wakes an idle thread for
// every job while the others are still busy.
TEST(WorkerPool, EveryThreadWorksAtOnce) {
    constexpr int kThreads = 4;
    std::latch all_running(kThreads);
    std::atomic<int> done = 0;
    {
        WorkerPool pool(kThreads);
        for (int i = 0; i < kThreads; ++i) {
            pool.post([&] {
                all_running.arrive_and_wait();
                ++done;
            });
        }
    }
    EXPECT_EQ(done, kThreads);
}

TEST(WorkerPool, DestructionRunsEveryQueuedJob) {
    std::atomic<int> done = 0;
    {
        WorkerPool pool(2);
        for (int i = 0; i < 500; ++i) pool.post([&] { ++done; });
    }
    EXPECT_EQ(done, 500);
}

// Jobs posted one after another (each waited for) go to the thread that finished the previous one.
TEST(WorkerPool, SequentialJobsStayOnTheLastIdleThread) {
    WorkerPool pool(4);
    std::this_thread::sleep_for(20ms);  // let every thread reach its wait
    std::set<std::thread::id> seen;
    for (int i = 0; i < 20; ++i) {
        std::promise<std::thread::id> ran;
        auto id = ran.get_future();
        pool.post([&] { ran.set_value(std::this_thread::get_id()); });
        seen.insert(id.get());
        std::this_thread::sleep_for(1ms);  // the thread goes back to waiting
    }
    EXPECT_EQ(seen.size(), 1u);
}

}  // namespace
}  // namespace lumora::host
