// Load: 2000 PDFs dropped into the input folder at once are all counted, offered in byte order of
// their paths and filed, while the watcher announces the burst with a bounded number of events.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

#include "host/dispatcher.hpp"
#include "host/event_sink.hpp"
#include "host/folder_watcher.hpp"
#include "host/test_dir.hpp"
#include "host/event_recorder.hpp"

namespace lumora::host {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kPdfs = 2000;
// The watcher hands out at most one batch per 100 ms tick, and a batch waits at most the 400 ms
// quiet time after the burst; two ticks of slack for scheduling.
std::size_t event_bound(Clock::duration burst) {
    // Dividing one duration by another gives a whole number, rounded down. One of the 3 added
    // makes up for the part tick lost there, and the other two are the slack. A burst of 250 ms
    // gives 650 / 100 = 6, so the bound is 9.
    return static_cast<std::size_t>((burst + milliseconds(400)) / milliseconds(100)) + 3;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

TEST(FolderLoad, TwoThousandPdfsAreCountedOfferedInOrderAndFiled) {
    testing::TempDir dir;
    testing::EventRecorder events;
    ManagedState state;
    // Declared after the folder, the recorder and the state, so it is destroyed before them.
    Dispatcher dispatcher(state, events);
    const std::string input = dir / "in", output = dir / "out";
    fs::create_directories(input);
    fs::create_directories(output);
    // The watch starts on existing, empty folders and before the first write, so the whole burst
    // happens under it.
    ASSERT_EQ(*dispatcher.call_and_wait("watch_scan_folders", {{"inputFolder", input}, {"outputFolder", output}}),
              json({{"input", true}, {"output", true}}));

    // Names in both cases, dropped in a shuffled order.
    std::vector<std::string> names;
    for (int i = 0; i < kPdfs; ++i) {
        char name[32];
        // Every third name is upper case. In byte order 'S' sorts before 's', so all 667 SHEET
        // names must come before sheet-0001.pdf; an order that ignores case would mix them. The
        // zero padding makes text order equal number order within each group.
        std::snprintf(name, sizeof name, i % 3 == 0 ? "SHEET-%04d.PDF" : "sheet-%04d.pdf", i);
        names.push_back(name);
    }
    std::shuffle(names.begin(), names.end(), std::mt19937(5));
    const std::string page(8192, 'p');
    const auto burst_start = Clock::now();
    for (const auto& name : names) testing::write_file(input + "/" + name, "%PDF-1.4\n" + page);
    const auto burst = Clock::now() - burst_start;

    // Longer than the 400 ms quiet time, so the last batch can arrive before the events are
    // counted.
    std::this_thread::sleep_for(milliseconds(1000));
    const auto drop_events = events.events().size();
    std::printf("drop: %d PDFs written in %.3f s, %zu events (bound %zu)\n", kPdfs, seconds(burst), drop_events,
                event_bound(burst));
    EXPECT_GE(drop_events, 1u);
    EXPECT_LE(drop_events, event_bound(burst));
    // Nothing has been written to the output folder yet, so its flag must stay false in each
    // event.
    for (const auto& e : events.events()) EXPECT_EQ(e.payload.dump(), R"({"input":true,"output":false})");

    EXPECT_EQ(*dispatcher.call_and_wait("count_input_pdfs", {{"inputFolder", input}}), kPdfs);
    std::this_thread::sleep_for(milliseconds(3000));  // the settle time of the last PDF

    std::vector<std::string> expected;
    for (const auto& name : names) expected.push_back(input + "/" + name);
    std::sort(expected.begin(), expected.end());
    // Drops the events of the burst, so that the later count covers filing alone.
    events.clear();
    const char* stages[] = {"pending", "queue", "rejected"};
    const auto filing_start = Clock::now();
    std::size_t filed = 0;
    // The loop ends when no PDF is pending. Since the break skips the increment, filed is then the
    // number of PDFs handled.
    for (;; ++filed) {
        auto next = dispatcher.call_and_wait("next_pending_file", {{"inputFolder", input}});
        ASSERT_TRUE(next.ok()) << next.error();
        if (next->is_null()) break;
        // Guards the index below, and ends the test if more PDFs are offered than were dropped.
        ASSERT_LT(filed, expected.size());
        ASSERT_EQ(*next, expected[filed]);
        auto answer = dispatcher.call_and_wait(
            "finalize_scan", {{"pdfPath", *next}, {"outputFolder", output}, {"decision", stages[filed % 3]},
                              {"resultJson", json{{"n", filed}}.dump()}, {"windowShortName", "W"},
                              {"formatShortName", "F"}, {"scannedAt", "2025-01-31T09:05:07.123Z"}});
        ASSERT_TRUE(answer.ok()) << answer.error();
    }
    // Taken before the wait, which would otherwise raise the event bound.
    const auto filing = Clock::now() - filing_start;
    std::this_thread::sleep_for(milliseconds(1000));
    const auto filing_events = events.events().size();
    std::printf("filing: %zu items in %.3f s (%.2f ms each), %zu events (bound %zu)\n", filed, seconds(filing),
                1000 * seconds(filing) / static_cast<double>(filed), filing_events, event_bound(filing));
    EXPECT_EQ(filed, expected.size());
    EXPECT_LE(filing_events, event_bound(filing));

    EXPECT_EQ(*dispatcher.call_and_wait("count_input_pdfs", {{"inputFolder", input}}), 0);
    const json stats = *dispatcher.call_and_wait("scan_folder_stats", {{"outputFolder", output},
                                                                       {"windowShortName", "W"}, {"formatShortName", "F"}});
    // The stages rotate with filed % 3, and 2000 = 3 * 666 + 2, so the first two stages get one
    // extra item.
    EXPECT_EQ(stats, json({{"pending", 667}, {"queue", 667}, {"rejected", 666}, {"completed", 0}}));
    auto listed = dispatcher.call_and_wait("list_folder_items", {{"outputFolder", output}, {"folder", "queue"},
                                                                 {"windowShortName", "W"}, {"formatShortName", "F"}});
    ASSERT_TRUE(listed.ok()) << listed.error();
    EXPECT_EQ(listed->size(), 667u);
    const auto unwatch_start = Clock::now();
    ASSERT_TRUE(dispatcher.call_and_wait("unwatch_scan_folders", json::object()).ok());
    // The first figure runs from the end of filing, so it includes the one-second wait.
    std::printf("checks after filing: %.3f s, unwatch: %.3f s\n", seconds(unwatch_start - filing_start - filing),
                seconds(Clock::now() - unwatch_start));
}

}  // namespace
}  // namespace lumora::host
