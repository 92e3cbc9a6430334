// What a crash leaves half-done in the output tree, made by hand state by state, and repaired when
// the stage is listed: each sheet ends exactly once, either in the watch folder or as a listed item.
// The kill loop (tests/load) reaches these states with real kills; these cases name each one.
#include <gtest/gtest.h>

#include <functional>

#include "host/dispatcher.hpp"
#include "host/item_recovery.hpp"
#include "host/output_files.hpp"
#include "host/record_crypto.hpp"
#include "test_dir.hpp"

namespace lumora::host {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::TempDir;

// The item name that finalize_scan builds from `sheet.pdf` and the scan time `t`, as the last test
// shows. Folder and files inside it both carry this stem.
constexpr const char* kStem = "sheet_t";

// Gives the cases a watch folder, an output tree and the means to write any half-done state by
// hand. A case puts files in place, then asks for a listing through the dispatcher; that one call
// both repairs the folders and reports the items.
class ItemRecovery : public ::testing::Test {
public:  // the cases' lambdas make their states through it
    ManagedState state;
    NullEventSink events;
    Dispatcher dispatcher{state, events};
    TempDir dir;
    const fs::path watch = dir.path() / "in";
    const fs::path output = dir.path() / "out";
    const fs::path original = watch / "sheet.pdf";
    // The hidden name a source PDF has in the watch folder while it is being copied to another
    // volume. The filing-source note ties it to its original name.
    const fs::path claimed = watch / ".hidden.filing";

    void SetUp() override { fs::create_directories(watch); }

    // Only computes the path: stage, window `W`, format `F`, then the stem. make_item also creates
    // the folder, so checks for a folder's absence must use this one.
    fs::path item(const std::string& stage) { return output / stage / "W" / "F" / kStem; }
    fs::path make_item(const std::string& stage) {
        fs::create_directories(item(stage));
        return item(stage);
    }
    void put(const fs::path& path, const std::string& bytes) { testing::write_file(path.string(), bytes); }
    // Records on disk are sealed, so the made-up ones are sealed too; open_record turns them back
    // into text.
    std::string sealed(const std::string& text) { return *seal_record(text); }

    // Returns the stems the command reports after any repair. The check is an EXPECT because
    // gtest's fatal ASSERT macros return without a value and cannot be used in a function that
    // returns one.
    std::vector<std::string> listed(const std::string& stage) {
        auto answer = dispatcher.call_and_wait("list_folder_items", {{"outputFolder", output.string()}, {"folder", stage},
                                                                      {"windowShortName", "W"}, {"formatShortName", "F"}});
        EXPECT_TRUE(answer.ok()) << answer.error();
        std::vector<std::string> stems;
        for (const auto& entry : *answer) stems.push_back(entry["stem"]);
        return stems;
    }
    // Directory iteration has no set order, so the names are sorted before they are compared. Dot
    // files are included, which lets a forgotten hidden source show up. A missing folder reads as
    // an empty list.
    std::vector<std::string> names(const fs::path& folder) {
        std::vector<std::string> found;
        if (!fs::exists(folder)) return found;
        for (const auto& entry : fs::directory_iterator(folder)) found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    }
};

using Names = std::vector<std::string>;

// A filing writes its record as `.bkl.filing`, brings in the PDF, then renames the record to
// `.bkl`. The PDF decides the repair: once it has its final name in the item folder the filing is
// completed, and before that the sheet goes back to the watch folder.
TEST_F(ItemRecovery, InterruptedFilingsEndInTheWatchFolderOrAsACompleteItem) {
    // The original path and the hidden one, split by a NUL, which cannot occur inside a path.
    // Adding it as a char keeps it in the string.
    const std::string note = original.string() + '\0' + claimed.string();
    struct Case {
        const char* state;
        std::function<void(ItemRecovery&, const fs::path& item)> make;
        bool listed;          // the sheet is an item after the listing
        Names watch_after;    // else it is back in the watch folder
    };
    const Case cases[] = {
        {"record written, PDF not yet moved",
         [](ItemRecovery& t, const fs::path& item) {
             // The source still has its own name, so the repair has only the item folder to
             // remove.
             t.put(t.original, "pdf");
             t.put(item / "sheet_t.bkl.filing", t.sealed("{}"));
         },
         false, {"sheet.pdf"}},
        {"PDF moved, record not yet renamed",
         [](ItemRecovery& t, const fs::path& item) {
             // Both parts are present, so only the rename of the record is left to do.
             t.put(item / "sheet_t.bkl.filing", t.sealed("{}"));
             t.put(item / "sheet_t.pdf", "pdf");
         },
         true, {}},
        {"across volumes: copy under way, source hidden",
         [&](ItemRecovery& t, const fs::path& item) {
             t.put(t.claimed, "pdf");
             t.put(item / "sheet_t.bkl.filing", t.sealed("{}"));
             t.put(item / "filing-source", note);
             // A copy under way has a name of its own, so a partial one cannot be taken for the
             // item's PDF. The hidden source is still whole and gets its old name back.
             t.put(item / "filing-copy.part", "pd");
         },
         false, {"sheet.pdf"}},
        {"across volumes: copy in place, hidden source not yet deleted",
         [&](ItemRecovery& t, const fs::path& item) {
             t.put(t.claimed, "pdf");
             t.put(item / "sheet_t.bkl.filing", t.sealed("{}"));
             t.put(item / "filing-source", note);
             // The copy has its final name, so the item stands. The hidden source is now a
             // duplicate and must go, or the sheet would exist twice.
             t.put(item / "sheet_t.pdf", "pdf");
         },
         true, {}},
        {"across volumes: a new scan took the name while the old one was hidden",
         [&](ItemRecovery& t, const fs::path& item) {
             t.put(t.claimed, "pdf");
             // Putting the hidden sheet back under its old name would overwrite the new scan, so
             // it returns beside it as `sheet_restored.pdf`.
             t.put(t.original, "another scan");
             t.put(item / "sheet_t.bkl.filing", t.sealed("{}"));
             t.put(item / "filing-source", note);
         },
         false, {"sheet.pdf", "sheet_restored.pdf"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        // Both trees are rebuilt for each case, so leftovers of one state cannot change the
        // outcome of the next.
        fs::remove_all(output);
        fs::remove_all(watch);
        fs::create_directories(watch);
        c.make(*this, make_item("pending"));
        EXPECT_EQ(listed("pending"), c.listed ? Names{kStem} : Names{});
        if (c.listed) {
            // The exact list also shows that the working files, such as `filing-source`, are gone.
            EXPECT_EQ(names(item("pending")), (Names{"sheet_t.bkl", "sheet_t.pdf"}));
        } else {
            EXPECT_FALSE(fs::exists(item("pending")));
        }
        EXPECT_EQ(names(watch), c.watch_after);
    }
}

// The old folder's record is the turning point. While it is still `sheet_t.bkl`, the item belongs
// to the old stage and the new folder is discarded. Once it has become `moved-to-queue`, the item
// belongs to the new stage, and the repair finishes the new folder and removes the old one.
TEST_F(ItemRecovery, InterruptedMovesAcrossVolumesEndInExactlyOneStage) {
    struct Case {
        const char* state;
        std::function<void(ItemRecovery&)> make;
        const char* stage_after;
    };
    const Case cases[] = {
        {"copy under way",
         [](ItemRecovery& t) {
             const auto from = t.make_item("pending");
             t.put(from / "sheet_t.pdf", "pdf");
             t.put(from / "sheet_t.bkl", t.sealed("{}"));
             const auto to = t.make_item("queue");
             t.put(to / "moving-from", "pending");
             // Here the partial copy does have the PDF's final name; the `moving-from` note beside
             // it marks the folder as unfinished.
             t.put(to / "sheet_t.pdf", "pd");
         },
         "pending"},
        {"the new folder's note cut short",
         [](ItemRecovery& t) {
             const auto from = t.make_item("pending");
             t.put(from / "sheet_t.pdf", "pdf");
             t.put(from / "sheet_t.bkl", t.sealed("{}"));
             // "pen" is "pending" cut off after three bytes. The note names no stage, yet the new
             // folder must still go, as the old one is complete.
             t.put(t.make_item("queue") / "moving-from", "pen");
         },
         "pending"},
        {"copy complete, old record given up",
         [](ItemRecovery& t) {
             const auto from = t.make_item("pending");
             t.put(from / "sheet_t.pdf", "pdf");
             t.put(from / "moved-to-queue", t.sealed("{}"));
             const auto to = t.make_item("queue");
             t.put(to / "moving-from", "pending");
             t.put(to / "sheet_t.pdf", "pdf");
             // The new record waits under `.bkl.moving`; the repair gives it its final name now
             // that the old record is given up.
             t.put(to / "sheet_t.bkl.moving", t.sealed("{}"));
         },
         "queue"},
        {"old record given up, the new one's note removed, its record not yet named",
         [](ItemRecovery& t) {
             const auto from = t.make_item("pending");
             t.put(from / "sheet_t.pdf", "pdf");
             t.put(from / "moved-to-queue", t.sealed("{}"));
             const auto to = t.make_item("queue");
             t.put(to / "sheet_t.pdf", "pdf");
             // With no `moving-from` left, the `.moving` record and the old folder's
             // `moved-to-queue` are what show a move to be finished.
             t.put(to / "sheet_t.bkl.moving", t.sealed("{}"));
         },
         "queue"},
        {"new folder complete, old one partly removed",
         [](ItemRecovery& t) {
             const auto from = t.make_item("pending");
             // The old PDF is already deleted, so this folder holds only a leftover and must not
             // be listed as an item.
             t.put(from / "moved-to-queue", t.sealed("{}"));
             const auto to = t.make_item("queue");
             t.put(to / "sheet_t.pdf", "pdf");
             t.put(to / "sheet_t.bkl", t.sealed("{}"));
         },
         "queue"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        fs::remove_all(output);
        c.make(*this);
        // Either stage may be listed first.
        for (const bool queue_first : {true, false}) {
            const auto queue = queue_first ? listed("queue") : Names{};
            const auto pending = listed("pending");
            const auto queue_again = queue_first ? queue : listed("queue");
            const std::string after = c.stage_after;
            EXPECT_EQ(pending, after == "pending" ? Names{kStem} : Names{});
            EXPECT_EQ(queue_again, after == "queue" ? Names{kStem} : Names{});
        }
        // The surviving folder holds the record and the PDF and no notes, and the next check makes
        // sure the other stage has no folder for the sheet.
        EXPECT_EQ(names(item(c.stage_after)), (Names{"sheet_t.bkl", "sheet_t.pdf"}));
        EXPECT_FALSE(fs::exists(item(std::string(c.stage_after) == "queue" ? "pending" : "queue")));
    }
}

TEST_F(ItemRecovery, WorkInProgressAndFoldersOfOthersAreLeftAlone) {
    // A filing that holds its folder's lock (in this process or another) is not touched.
    const auto filing = make_item("pending");
    put(filing / "sheet_t.bkl.filing", sealed("{}"));
    {
        // The lock lives until the end of this block. The same folder is repaired again after it,
        // so the lock is the only thing that differs between Left and Removed.
        auto lock = FolderLock::take(filing);
        ASSERT_TRUE(lock.ok());
        EXPECT_EQ(repair_item_folder(filing), ItemRepair::Left);
        EXPECT_TRUE(fs::exists(filing / "sheet_t.bkl.filing"));
    }
    // With the lock free, a record without a PDF has nothing worth keeping in the folder.
    EXPECT_EQ(repair_item_folder(filing), ItemRepair::Removed);

    // A folder with a PDF and no record of ours (an older version's interrupted filing) stays as it is.
    const auto older = make_item("queue");
    put(older / "sheet_t.pdf", "pdf");
    EXPECT_EQ(repair_item_folder(older), ItemRepair::Left);
    EXPECT_TRUE(fs::exists(older / "sheet_t.pdf"));

    // An empty folder may be a filing a moment before it takes its lock: removed only once old.
    const auto empty = make_item("rejected");
    EXPECT_EQ(repair_item_folder(empty), ItemRepair::Left);
    // The age is read from the folder's own modification time, so setting it back two minutes
    // replaces a wait.
    fs::last_write_time(empty, fs::file_time_type::clock::now() - std::chrono::minutes(2));
    EXPECT_EQ(repair_item_folder(empty), ItemRepair::Removed);
}

// An older version moved the PDF, then wrote the record: a crash between left a folder holding only
// the PDF. Listed with the watch folder, the sheet goes back there to be read again.
TEST_F(ItemRecovery, WhatAnOlderVersionLeftGoesBackToTheWatchFolder) {
    // This stem ends in a full scan time, unlike `sheet_t`. Without that ending it reads `sheet`,
    // the name the PDF gets back in the watch folder.
    const std::string stem = "sheet_2025-01-31T09_05_07_123Z";
    // Unlike listed(), this passes `inputFolder`, which is what allows a sheet to be returned.
    const auto list_with_watch = [&] {
        auto answer = dispatcher.call_and_wait("list_folder_items", {{"outputFolder", output.string()}, {"folder", "queue"},
                                                                      {"windowShortName", "W"}, {"formatShortName", "F"},
                                                                      {"inputFolder", watch.string()}});
        EXPECT_TRUE(answer.ok()) << answer.error();
        // 99 matches no expected count, so a failed call cannot pass for an empty list.
        return answer.ok() ? answer->size() : 99u;
    };
    const auto left_behind = [&](const std::string& pdf_bytes) {
        const fs::path folder = output / "queue/W/F" / stem;
        fs::create_directories(folder);
        put(folder / (stem + ".pdf"), pdf_bytes);
        // The time is set last, because creating the PDF in the folder updates the folder's
        // modification time.
        fs::last_write_time(folder, fs::file_time_type::clock::now() - std::chrono::minutes(2));
        return folder;
    };
    struct Case {
        const char* state;
        const char* in_watch_before;  // the bytes of sheet.pdf in the watch folder, or null
        Names watch_after;
        const char* sheet_after;      // the bytes of sheet.pdf afterwards
    };
    const Case cases[] = {
        {"one volume: the PDF was moved, no record", nullptr, {"sheet.pdf"}, "the sheet"},
        {"across volumes: a partial copy, the source still there", "the sheet", {"sheet.pdf"}, "the sheet"},
        {"a new scan took the name since", "another scan", {"sheet.pdf", "sheet_restored.pdf"}, "another scan"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        fs::remove_all(output);
        fs::remove_all(watch);
        fs::create_directories(watch);
        if (c.in_watch_before) put(original, c.in_watch_before);
        // In the second case the folder gets "the sh", the start of "the sheet" in the watch
        // folder, so it counts as a partial copy and is dropped. In the third, the watch folder
        // holds "another scan", so the folder's PDF is a different sheet and is kept under a new
        // name.
        const fs::path folder = left_behind(c.in_watch_before && std::string(c.in_watch_before) == "the sheet" ? "the sh" : "the sheet");
        EXPECT_EQ(list_with_watch(), 0u);
        EXPECT_FALSE(fs::exists(folder));
        EXPECT_EQ(names(watch), c.watch_after);
        // A sheet already in the watch folder must keep its bytes; the returned one may not
        // overwrite it.
        EXPECT_EQ(testing::read_file(original.string()), c.sheet_after);
    }
    // Without the watch folder, or while it may still be an older version's filing, it stays.
    fs::remove_all(watch);
    fs::create_directories(watch);
    const fs::path folder = left_behind("the sheet");
    EXPECT_EQ(listed("queue"), Names{});
    EXPECT_TRUE(fs::exists(folder));
    // The folder now looks freshly written, so even a listing that names the watch folder has to
    // leave it.
    fs::last_write_time(folder, fs::file_time_type::clock::now());
    EXPECT_EQ(list_with_watch(), 0u);
    EXPECT_TRUE(fs::exists(folder / (stem + ".pdf")));
}

TEST_F(ItemRecovery, AFilingThatFindsAnInterruptedOneOfItsNameRepairsItFirst) {
    // A crash left the record of sheet_t's filing and its PDF still in the watch folder; the
    // station files the same PDF again under the same time.
    put(original, "pdf");
    const auto left = make_item("pending");
    // The old record's text differs from the new one, so the last check can tell which of the two
    // survived.
    put(left / "sheet_t.bkl.filing", sealed("{\"old\":1}"));
    // The name `sheet.pdf` and the time `t` lead to the same item folder as the interrupted
    // filing, so the leftover has to be cleared before this filing can complete.
    auto answer = dispatcher.call_and_wait("finalize_scan", {{"pdfPath", original.string()}, {"outputFolder", output.string()},
                                                             {"decision", "pending"}, {"resultJson", "{\"new\":1}"},
                                                             {"windowShortName", "W"}, {"formatShortName", "F"},
                                                             {"scannedAt", "t"}});
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(names(left), (Names{"sheet_t.bkl", "sheet_t.pdf"}));
    EXPECT_EQ(*open_record(testing::read_file((left / "sheet_t.bkl").string())), "{\"new\":1}");
}

}  // namespace
}  // namespace lumora::host
