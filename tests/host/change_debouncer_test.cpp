// The debouncer's timing rules, driven with a hand-made clock.
#include "host/change_debouncer.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace lumora::host {
namespace {

using std::chrono::milliseconds;
using Clock = ChangeDebouncer::Clock;

// Feeds changes of one path at the given times and asks for due paths every 10 ms until 3 s;
// answers the moments at which the path was delivered.
std::vector<int> deliveries(const std::vector<int>& change_times_ms) {
    ChangeDebouncer debouncer(milliseconds(400));
    const Clock::time_point t0{};
    std::vector<int> delivered;
    std::size_t next = 0;
    for (int t = 0; t <= 3000; t += 10) {
        while (next < change_times_ms.size() && change_times_ms[next] <= t) debouncer.add("/in/a.pdf", t0 + milliseconds(change_times_ms[next++]));
        if (!debouncer.take_due(t0 + milliseconds(t)).empty()) delivered.push_back(t);
    }
    EXPECT_TRUE(debouncer.empty());
    return delivered;
}

TEST(ChangeDebouncer, DeliversAfterTheQuietTimeAndWhileAPathKeepsChanging) {
    const struct { const char* what; std::vector<int> changes; std::vector<int> delivered; } cases[] = {
        {"one change", {0}, {400}},
        {"a short burst", {0, 50, 100, 150, 200}, {600}},
        {"two bursts apart", {0, 100, 1500}, {500, 1900}},
        // A write lasting 1.2 s is announced every 400 ms while it goes on.
        {"a long write", {0, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100, 1200}, {400, 800, 1200}},
        // Changes that stop right after an announcement need no second one.
        {"stops at an announcement", {0, 100, 200, 300, 400}, {400}},
        {"stops just short of the quiet time", {0, 100, 200, 300, 390}, {790}},
    };
    for (const auto& c : cases) EXPECT_EQ(deliveries(c.changes), c.delivered) << c.what;
}

TEST(ChangeDebouncer, ManyPathsGoOutTogether) {
    ChangeDebouncer debouncer(milliseconds(400));
    const Clock::time_point t0{};
    EXPECT_FALSE(debouncer.next_due().has_value());
    for (int i = 0; i < 100; ++i) debouncer.add("/in/" + std::to_string(i) + ".pdf", t0 + milliseconds(i));
    EXPECT_EQ(debouncer.next_due(), t0 + milliseconds(400));
    EXPECT_TRUE(debouncer.take_due(t0 + milliseconds(399)).empty());
    EXPECT_EQ(debouncer.take_due(t0 + milliseconds(450)).size(), 51u);
    EXPECT_EQ(debouncer.take_due(t0 + milliseconds(500)).size(), 49u);
    EXPECT_TRUE(debouncer.empty());
}

}  // namespace
}  // namespace lumora::host
