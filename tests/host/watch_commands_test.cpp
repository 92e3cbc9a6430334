// The folder watcher through its two commands, on real folders: which folders are watched, which
// changes give an event, the debounce, and the slot's lifecycle.
#include <gtest/gtest.h>

#include <thread>

#include "event_recorder.hpp"
#include "host/dispatcher.hpp"
#include "host/folder_watcher.hpp"
#include "test_dir.hpp"

namespace lumora::host {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using std::chrono::milliseconds;
using testing::TempDir;

TEST(PathLiesIn, ComparesWholeComponents) {
    // "/data/output" begins with the text "/data/out" but is another folder, so a plain prefix
    // test would be wrong. Doubled slashes, "." and a trailing slash make no difference, and a
    // relative path does not lie in an absolute one.
    const struct { const char* path; const char* folder; bool inside; } cases[] = {
        {"/data/out", "/data/out", true},
        {"/data/out/queue/W/F/x.bkl", "/data/out", true},
        {"/data/out//queue/./x", "/data/out/", true},
        {"/data/output/x.pdf", "/data/out", false},
        {"/data/ou", "/data/out", false},
        {"/data", "/data/out", false},
        {"/other/out/x", "/data/out", false},
        {"data/out/x", "/data/out", false},
    };
    for (const auto& c : cases) EXPECT_EQ(path_lies_in(c.path, c.folder), c.inside) << c.path << " in " << c.folder;
}

class WatchCommands : public ::testing::Test {
protected:
    // Declared first and so destroyed last: the folder is removed after the state that holds the
    // watcher is gone.
    TempDir dir;
    testing::EventRecorder events;  // declared before the state: outlives the watcher thread
    ManagedState state;
    Dispatcher dispatcher{state, events};
    const std::string input = dir / "in";
    const std::string output = dir / "out";

    void SetUp() override {
        fs::create_directories(input + "/deep");
        fs::create_directories(output + "/pending");
        fs::create_directories(dir / "out-sibling");
    }
    // Stops the watcher while its folders still exist, so their removal is not seen as a change.
    // The answer is ignored, because the slot may be poisoned or already empty.
    void TearDown() override { dispatcher.call_and_wait("unwatch_scan_folders", json::object()); }

    // A null folder means that this side is not to be watched.
    Answer watch(json in, json out) {
        return dispatcher.call_and_wait("watch_scan_folders", {{"inputFolder", in}, {"outputFolder", out}});
    }
    // Events after a change has had time to settle (quiet time plus margin).
    std::vector<testing::EventRecorder::Event> settle() {
        // The wait must be longer than the quiet time, or a late event would be missed or counted
        // for the next step. The recorder is not emptied here, so events add up until a test
        // clears them.
        std::this_thread::sleep_for(milliseconds(1100));
        return events.events();
    }
};

TEST_F(WatchCommands, AnswersWhichFoldersAreWatched) {
    testing::write_file(dir / "file", "");
    // A missing folder, a plain file and null are not errors: that side answers false, and the
    // other is still watched.
    const struct { json in, out; json answer; } cases[] = {
        {nullptr, nullptr, {{"input", false}, {"output", false}}},
        {dir / "missing", output, {{"input", false}, {"output", true}}},
        {input, dir / "file", {{"input", true}, {"output", false}}},
        {input, output, {{"input", true}, {"output", true}}},
    };
    for (const auto& c : cases) {
        auto answer = watch(c.in, c.out);
        ASSERT_TRUE(answer.ok()) << answer.error();
        EXPECT_EQ(*answer, c.answer);
        // Also with nothing watched, a watcher sits in the slot.
        EXPECT_NE(**state.folder_watcher.lock(), nullptr);
    }
    EXPECT_TRUE(dispatcher.call_and_wait("unwatch_scan_folders", json::object())->is_null());
    EXPECT_EQ(**state.folder_watcher.lock(), nullptr);
    // Unwatching with an empty slot succeeds too, so callers need not know whether a watcher is
    // running.
    EXPECT_TRUE(dispatcher.call_and_wait("unwatch_scan_folders", json::object())->is_null());
}

TEST_F(WatchCommands, ABurstOfWritesGivesOneEventAfterTheQuietTime) {
    ASSERT_TRUE(watch(input, output).ok());
    {
        std::ofstream pdf(input + "/sheet.pdf", std::ios::binary);
        // Eight writes 25 ms apart keep the folder busy for about 200 ms. The gaps are much
        // shorter than the quiet time, so the timer has to start again with each write.
        for (int i = 0; i < 8; ++i) {
            // Without the flush the stream could hold chunks back, and the watcher would see fewer
            // changes.
            pdf << std::string(4096, 'p') << std::flush;
            std::this_thread::sleep_for(milliseconds(25));
        }
    }
    // Taken after the block has closed the file, since closing may count as a change too.
    const auto last_write = std::chrono::steady_clock::now();
    const auto seen = settle();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].name, "scan-folders-changed");
    EXPECT_EQ(seen[0].payload.dump(), R"({"input":true,"output":false})");
    // Measured from the end of the burst: an event timed from the first write would come too
    // early.
    EXPECT_GE(seen[0].at - last_write, milliseconds(350));
}

TEST_F(WatchCommands, WhichChangesCount) {
    ASSERT_TRUE(watch(input, output).ok());
    // The cases run in this order and build on one another: the third creates the item folder, the
    // fourth moves it and the fifth writes inside it at its new place. A null payload means that
    // no event may come.
    const struct { const char* what; std::function<void()> change; const char* payload; } cases[] = {
        {"deep in the input folder (watched alone)", [&] { testing::write_file(input + "/deep/x.pdf", "x"); }, nullptr},
        {"a sibling named like the output folder", [&] { testing::write_file(dir / "out-sibling/x", "x"); }, nullptr},
        {"a folder created later in the output tree",
         [&] {
             // Creating the folders gives events of its own. The wait lets them arrive and clear()
             // drops them, so what remains comes from the write inside the new folder.
             fs::create_directories(output + "/queue/W/F/item");
             std::this_thread::sleep_for(milliseconds(600));
             events.clear();
             testing::write_file(output + "/queue/W/F/item/item.bkl", "x");
         },
         R"({"input":false,"output":true})"},
        {"an item moved between stages",
         [&] { fs::rename(output + "/queue/W/F/item", output + "/pending/item"); }, R"({"input":false,"output":true})"},
        {"inside the moved item", [&] { testing::write_file(output + "/pending/item/more", "x"); },
         R"({"input":false,"output":true})"},
        {"both folders at once",
         [&] {
             testing::write_file(input + "/a.pdf", "x");
             testing::write_file(output + "/pending/b", "x");
         },
         R"({"input":true,"output":true})"},
    };
    for (const auto& c : cases) {
        // Drops what earlier cases left, so that seen holds the events of this change.
        events.clear();
        c.change();
        const auto seen = settle();
        if (!c.payload) {
            EXPECT_TRUE(seen.empty()) << c.what;
            continue;
        }
        // Changes close together land in one batch, or in two when a tick falls between them.
        ASSERT_GE(seen.size(), 1u) << c.what;
        EXPECT_LE(seen.size(), 2u) << c.what;
        // The batches are joined with "or". If one reports just the input and the next just the
        // output, the result is true for both, the same as for a single batch.
        json merged = {{"input", false}, {"output", false}};
        for (const auto& e : seen) {
            merged["input"] = merged["input"].get<bool>() || e.payload["input"].get<bool>();
            merged["output"] = merged["output"].get<bool>() || e.payload["output"].get<bool>();
        }
        EXPECT_EQ(merged.dump(), c.payload) << c.what;
    }
}

TEST_F(WatchCommands, WatchingAgainReplacesTheWatcherAndUnwatchStopsIt) {
    ASSERT_TRUE(watch(input, nullptr).ok());
    // The second call replaces the first as a whole. Its null input ends the watch on that folder
    // and does not mean "leave it as it was".
    ASSERT_EQ(*watch(nullptr, output), json({{"input", false}, {"output", true}}));
    testing::write_file(input + "/a.pdf", "x");  // no longer watched
    EXPECT_TRUE(settle().empty());
    testing::write_file(output + "/pending/x", "x");
    // Nothing had been recorded before this write, so the total is the one new event.
    EXPECT_EQ(settle().size(), 1u);

    // The event just counted is still in the recorder and would make the check for silence below
    // fail.
    events.clear();
    ASSERT_TRUE(dispatcher.call_and_wait("unwatch_scan_folders", json::object()).ok());
    testing::write_file(output + "/pending/y", "x");
    EXPECT_TRUE(settle().empty());
}

TEST_F(WatchCommands, APoisonedSlotFailsBothCommands) {
    // Both commands need the slot's lock, so they fail with the same message, even though the
    // folders passed to watch exist.
    state.folder_watcher.poison();
    EXPECT_EQ(watch(input, output).error(), "folder watcher lock poisoned");
    EXPECT_EQ(dispatcher.call_and_wait("unwatch_scan_folders", json::object()).error(), "folder watcher lock poisoned");
}

}  // namespace
}  // namespace lumora::host
