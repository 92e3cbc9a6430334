// The scan folder commands as the UI calls them: input folder polling, filing, stage moves, listing
// and counting, including the refusal of names that would leave the output tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>

#include "host/dispatcher.hpp"
#include "host/record_file.hpp"
#include "test_dir.hpp"

namespace lumora::host {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::TempDir;

// Sets the write time to `age` before now; a negative age puts it in the future.
void set_age(const std::string& path, std::chrono::milliseconds age) {
    fs::last_write_time(path, fs::file_time_type::clock::now() - age);
}

class FolderCommands : public ::testing::Test {
protected:
    ManagedState state;
    NullEventSink events;
    Dispatcher dispatcher{state, events};
    TempDir dir;
    // Both paths are built from dir, so they are declared after it.
    const std::string input = dir / "in";
    const std::string output = dir / "out";

    // The output folder has to exist beforehand, since filing into a missing one is refused.
    void SetUp() override {
        fs::create_directories(input);
        fs::create_directories(output);
    }

    Answer call(const char* name, json args) { return dispatcher.call_and_wait(name, args); }

    // Files `name` from the input folder with a record; answers the item folder.
    std::string file_item(const std::string& name, const std::string& stage, const std::string& record,
                          const std::string& scanned_at = "2025-01-31T09:05:07.123Z") {
        // The content carries the file name, so a test can tell which PDF ended up in a folder.
        testing::write_file(input + "/" + name, "%PDF-1.4 " + name);
        auto answer = call("finalize_scan", {{"pdfPath", input + "/" + name}, {"outputFolder", output},
                                             {"decision", stage}, {"resultJson", record},
                                             {"windowShortName", "CS 101/A"}, {"formatShortName", "OMR.v2"},
                                             {"scannedAt", scanned_at}});
        EXPECT_TRUE(answer.ok()) << answer.error();
        // After a failed filing the answer holds no value to read, so the caller gets an empty
        // path and the failure is already recorded.
        return answer.ok() ? (*answer)["dest_dir"].get<std::string>() : "";
    }

    // Leaves out the decision, which only move_pending_item takes; its callers add it.
    json move_args(const std::string& stem) {
        return {{"outputFolder", output}, {"stem", stem}, {"windowShortName", "CS 101/A"}, {"formatShortName", "OMR.v2"}};
    }
    // Spells out the folder names expected for the fixture's window and format: blank, slash and
    // dot each become an underscore, so "CS 101/A" gives CS_101_A and "OMR.v2" gives OMR_v2.
    std::string stage_dir(const std::string& stage) { return output + "/" + stage + "/CS_101_A/OMR_v2"; }
    json stats() { return *call("scan_folder_stats", {{"outputFolder", output}, {"windowShortName", "CS 101/A"},
                                                      {"formatShortName", "OMR.v2"}}); }
};

TEST_F(FolderCommands, CountsAndOffersSettledPdfsInByteOrder) {
    for (const char* name : {"b.pdf", "a.PDF", "c.txt", ".pdf", "Z.pdf.part"}) testing::write_file(input + "/" + name, "x");
    fs::create_directory(input + "/folder.pdf");  // counted: the test is on names only
    EXPECT_EQ(*call("count_input_pdfs", {{"inputFolder", input}}), 3);

    // Just written: nothing has settled yet.
    EXPECT_TRUE(call("next_pending_file", {{"inputFolder", input}})->is_null());
    const struct { std::chrono::milliseconds a_age, b_age; const char* offered; } cases[] = {
        {std::chrono::milliseconds(2000), std::chrono::milliseconds(2500), nullptr},
        {std::chrono::milliseconds(2000), std::chrono::milliseconds(3100), "b.pdf"},
        {std::chrono::milliseconds(3100), std::chrono::milliseconds(3100), "a.PDF"},
        {std::chrono::milliseconds(-60000), std::chrono::milliseconds(60000), "b.pdf"},  // a future time never settles
    };
    fs::remove(input + "/folder.pdf");
    for (const auto& c : cases) {
        set_age(input + "/a.PDF", c.a_age);
        set_age(input + "/b.pdf", c.b_age);
        auto offered = call("next_pending_file", {{"inputFolder", input}});
        ASSERT_TRUE(offered.ok()) << offered.error();
        if (c.offered) EXPECT_EQ(*offered, input + "/" + c.offered);
        else EXPECT_TRUE(offered->is_null()) << *offered;
    }
    // Upper case sorts before lower case.
    testing::write_file(input + "/B.pdf", "x");
    set_age(input + "/B.pdf", std::chrono::milliseconds(5000));
    EXPECT_EQ(*call("next_pending_file", {{"inputFolder", input}}), input + "/B.pdf");
    // The next ones after a sheet still being read: names that sort after it, by name alone.
    EXPECT_EQ(*call("next_pending_file", {{"inputFolder", input}, {"after", input + "/B.pdf"}}), input + "/b.pdf");
    EXPECT_EQ(*call("next_pending_file", {{"inputFolder", input}, {"after", "B.pdf"}}), input + "/b.pdf");
    EXPECT_TRUE(call("next_pending_file", {{"inputFolder", input}, {"after", input + "/b.pdf"}})->is_null());
    EXPECT_EQ(*call("next_pending_file", {{"inputFolder", input}, {"after", nullptr}}), input + "/B.pdf");
    // With `limit`, the first ones in the same order, as a list (a.PDF has not settled).
    const struct { json after; unsigned limit; json offered; } lists[] = {
        {nullptr, 5, {input + "/B.pdf", input + "/b.pdf"}},
        {nullptr, 1, {input + "/B.pdf"}},
        {input + "/B.pdf", 5, {input + "/b.pdf"}},
        {input + "/b.pdf", 5, json::array()},
        {nullptr, 0, json::array()},
    };
    for (const auto& l : lists) {
        EXPECT_EQ(*call("next_pending_file", {{"inputFolder", input}, {"after", l.after}, {"limit", l.limit}}), l.offered)
            << l.after << " " << l.limit;
    }

    EXPECT_EQ(call("count_input_pdfs", {{"inputFolder", dir / "none"}}).error(),
              "cannot read watch folder: No such file or directory");
    EXPECT_EQ(call("next_pending_file", {{"inputFolder", dir / "none"}}).error(),
              "failed to read input folder: No such file or directory");
}

TEST_F(FolderCommands, FinalizeFilesThePdfWithItsRecord) {
    const std::string record = R"({"b":1,"a":"x"})";
    const std::string item = file_item("sheet.pdf", "pending", record);
    // The folder is the file stem, an underscore, and the scan time with its colons and its dot
    // turned into underscores. The PDF and the record inside repeat this name, and the later
    // commands find them by it.
    EXPECT_EQ(item, stage_dir("pending") + "/sheet_2025-01-31T09_05_07_123Z");
    EXPECT_FALSE(fs::exists(input + "/sheet.pdf"));
    EXPECT_EQ(testing::read_file(item + "/sheet_2025-01-31T09_05_07_123Z.pdf"), "%PDF-1.4 sheet.pdf");
    EXPECT_EQ(*read_record_file(item + "/sheet_2025-01-31T09_05_07_123Z.bkl"), record);  // as given, unsorted

    // Without a scan time the word "window" takes its place in the name.
    EXPECT_EQ(file_item("other.pdf", "queue", "{}", ""), stage_dir("queue") + "/other_window");
    // ".pdf" has no ending to cut off, so the whole name serves as the stem.
    EXPECT_EQ(file_item(".pdf", "rejected", "{}", "t"), stage_dir("rejected") + "/.pdf_t");

    // The same stem again (another station filing the same name in the same millisecond) is refused
    // and changes nothing: the scan stays in the watch folder for a filing under another time.
    testing::write_file(input + "/sheet.pdf", "second");
    // Only the stem decides: the PDF has other bytes and the record is another one, yet the filing
    // is refused because the folder is already in use.
    EXPECT_EQ(call("finalize_scan", {{"pdfPath", input + "/sheet.pdf"}, {"outputFolder", output},
                                     {"decision", "pending"}, {"resultJson", "2"}, {"windowShortName", "CS 101/A"},
                                     {"formatShortName", "OMR.v2"}, {"scannedAt", "2025-01-31T09:05:07.123Z"}})
                  .error(),
              "item already exists: sheet_2025-01-31T09_05_07_123Z");
    EXPECT_EQ(testing::read_file(item + "/sheet_2025-01-31T09_05_07_123Z.pdf"), "%PDF-1.4 sheet.pdf");
    EXPECT_EQ(*read_record_file(item + "/sheet_2025-01-31T09_05_07_123Z.bkl"), record);
    EXPECT_EQ(testing::read_file(input + "/sheet.pdf"), "second");

    // An empty item folder (left by an interrupted filing) is used.
    fs::create_directories(stage_dir("queue") + "/late_t");
    // The folder alone does not mean the stem is taken; here it has no files in it, unlike the one
    // refused above.
    EXPECT_EQ(file_item("late.pdf", "queue", "{}", "t"), stage_dir("queue") + "/late_t");
}

TEST_F(FolderCommands, FinalizeRefusalsTouchNothing) {
    testing::write_file(input + "/sheet.pdf", "pdf");
    // Decisions are the exact stage names in lower case. "accept" belongs to move_pending_item and
    // is unknown here. The last three paths have no file name to take a stem from.
    const struct { std::string pdf; const char* decision; std::string message; } cases[] = {
        {input + "/sheet.pdf", "Queue", "unknown finalize decision: Queue"},
        {input + "/sheet.pdf", "accept", "unknown finalize decision: accept"},
        {input + "/sheet.pdf", "", "unknown finalize decision: "},
        {"/", "queue", "invalid pdf filename"},
        {"", "queue", "invalid pdf filename"},
        {input + "/..", "queue", "invalid pdf filename"},
    };
    for (const auto& c : cases) {
        auto answer = call("finalize_scan", {{"pdfPath", c.pdf}, {"outputFolder", output}, {"decision", c.decision},
                                             {"resultJson", "{}"}, {"windowShortName", "W"}, {"formatShortName", "F"},
                                             {"scannedAt", "t"}});
        EXPECT_EQ(answer.error(), c.message) << c.pdf;
    }
    // Not even a stage folder has appeared, so the checks come before the first change on disk.
    EXPECT_TRUE(fs::is_empty(output));
    EXPECT_TRUE(fs::exists(input + "/sheet.pdf"));

    // An output folder that is gone (removed, or its drive taken away) is not made again.
    auto gone = call("finalize_scan", {{"pdfPath", input + "/sheet.pdf"}, {"outputFolder", dir / "gone"},
                                       {"decision", "queue"}, {"resultJson", "{}"}, {"windowShortName", "W"},
                                       {"formatShortName", "F"}, {"scannedAt", "t"}});
    EXPECT_EQ(gone.error(), "failed to create destination folder: No such file or directory");
    EXPECT_FALSE(fs::exists(dir / "gone"));
    EXPECT_TRUE(fs::exists(input + "/sheet.pdf"));

    // A PDF that is gone fails at the copy; no empty item folder stays behind.
    auto missing = call("finalize_scan", {{"pdfPath", input + "/gone.pdf"}, {"outputFolder", output},
                                          {"decision", "queue"}, {"resultJson", "{}"}, {"windowShortName", "W"},
                                          {"formatShortName", "F"}, {"scannedAt", "t"}});
    // The message speaks of the copy because the PDF is first needed there, after the destination
    // has been made. That is why the item folder has to be taken away again.
    EXPECT_EQ(missing.error(), "failed to copy pdf: No such file or directory");
    EXPECT_FALSE(fs::exists(output + "/queue/W/F/gone_t"));

    // The destination cannot be created under a file.
    testing::write_file(dir / "blocker", "");
    auto blocked = call("finalize_scan", {{"pdfPath", input + "/sheet.pdf"}, {"outputFolder", dir / "blocker"},
                                          {"decision", "queue"}, {"resultJson", "{}"}, {"windowShortName", "W"},
                                          {"formatShortName", "F"}, {"scannedAt", "t"}});
    // Only the start is compared, as the rest is the system's own text.
    EXPECT_EQ(blocked.error().rfind("failed to create destination folder: ", 0), 0u) << blocked.error();
}

TEST_F(FolderCommands, ItemsMoveThroughTheStages) {
    const std::string stem = "s_2025-01-31T09_05_07_123Z";
    const std::string pending = file_item("s.pdf", "pending", "{\"n\":1}");
    // The masked copy is recognised by its name, the stem followed by _masked.pdf. It should
    // survive the way back and forth and disappear on completion.
    testing::write_file(pending + "/" + stem + "_masked.pdf", "masked");
    // A subfolder the commands do not know about: a move has to carry the whole item, not just the
    // PDF and the record.
    std::filesystem::create_directory(pending + "/extra");
    testing::write_file(pending + "/extra/note", "kept");

    struct Step { const char* command; const char* decision; const char* stage; bool masked_left; };
    // Each step starts where the one before left the item, so the order of the rows matters:
    // pending, queue, pending, queue, completed.
    const Step steps[] = {
        {"move_pending_item", "accept", "queue", true},
        {"move_queue_item_to_pending", nullptr, "pending", true},
        {"move_pending_item", "accept", "queue", true},
        {"move_queue_item_to_completed", nullptr, "completed", false},
    };
    for (const auto& s : steps) {
        json args = move_args(stem);
        if (s.decision) args["decision"] = s.decision;
        auto answer = call(s.command, args);
        ASSERT_TRUE(answer.ok()) << s.command << ": " << answer.error();
        const std::string item = stage_dir(s.stage) + "/" + stem;
        // Completing an item answers null; the other moves answer the new folder.
        if (std::string(s.command) == "move_queue_item_to_completed") EXPECT_TRUE(answer->is_null());
        else EXPECT_EQ(*answer, json({{"dest_dir", item}}));
        EXPECT_EQ(*read_record_file(item + "/" + stem + ".bkl"), "{\"n\":1}");
        EXPECT_EQ(testing::read_file(item + "/extra/note"), "kept");
        EXPECT_EQ(fs::exists(item + "/" + stem + "_masked.pdf"), s.masked_left) << s.command;
    }
    // The item is counted once, so no folder stayed behind in the stages it passed through.
    EXPECT_EQ(stats(), json({{"pending", 0}, {"queue", 0}, {"rejected", 0}, {"completed", 1}}));

    // Rejecting deletes the masked copy, and succeeds when there is none.
    const std::string other = "o_2025-01-31T09_05_07_123Z";
    file_item("o.pdf", "pending", "{}");
    // The lambda is called on the spot, only to add the decision to the common arguments.
    auto rejected = call("move_pending_item", [&] { auto a = move_args(other); a["decision"] = "reject"; return a; }());
    ASSERT_TRUE(rejected.ok()) << rejected.error();
    EXPECT_EQ((*rejected)["dest_dir"], stage_dir("rejected") + "/" + other);
}

// The upload's last write travels with its move: the keys land in the record, then the item moves.
TEST_F(FolderCommands, MoveToCompletedWritesItsFieldsFirst) {
    const std::string stem = "s_t";
    file_item("s.pdf", "queue", R"({"n":1})", "t");
    json args = move_args(stem);
    args["fields"] = {{"sheet_uuid", "sheet-1"}};
    auto answer = call("move_queue_item_to_completed", args);
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_TRUE(answer->is_null());
    EXPECT_EQ(*read_record_file(stage_dir("completed") + "/" + stem + "/" + stem + ".bkl"), R"({"n":1,"sheet_uuid":"sheet-1"})");

    // No item: the move's own words, nothing written anywhere.
    auto missing = call("move_queue_item_to_completed", [&] { auto a = move_args("nothing"); a["fields"] = {{"k", "v"}}; return a; }());
    EXPECT_EQ(missing.error(), "failed to read " + stage_dir("queue") + "/nothing: No such file or directory");
    EXPECT_FALSE(fs::exists(stage_dir("queue") + "/nothing"));

    // A record that cannot take the keys stops the move: the item stays queued as it was.
    file_item("b.pdf", "queue", "[1]", "t");
    auto refused = call("move_queue_item_to_completed", [&] { auto a = move_args("b_t"); a["fields"] = {{"k", "v"}}; return a; }());
    EXPECT_EQ(refused.error().rfind("failed to set k in ", 0), 0u) << refused.error();
    EXPECT_EQ(*read_record_file(stage_dir("queue") + "/b_t/b_t.bkl"), "[1]");
}

TEST_F(FolderCommands, MoveRefusalsTouchNothing) {
    const std::string stem = "s_t";
    file_item("s.pdf", "pending", "{}", "t");
    file_item("q.pdf", "queue", "{}", "t");
    const auto snapshot = [&] {
        std::vector<std::string> all;
        for (const auto& e : fs::recursive_directory_iterator(output)) all.push_back(e.path().string());
        std::sort(all.begin(), all.end());
        return all;
    };
    const auto before = snapshot();
    const struct { const char* command; const char* stem; const char* decision; std::string message_start; } cases[] = {
        {"move_pending_item", "s_t", "Accept", "unknown pending decision: Accept"},
        {"move_pending_item", "s_t", "", "unknown pending decision: "},
        // Names that would reach outside the stage: the whole window folder, a sibling stage, the root.
        {"move_pending_item", "..", "accept", "invalid stem \"..\": "},
        {"move_pending_item", ".", "accept", "invalid stem \".\": "},
        {"move_pending_item", "", "accept", "invalid stem \"\": "},
        {"move_pending_item", "../OMR_v2", "accept", "invalid stem \"../OMR_v2\": "},
        {"move_queue_item_to_pending", "/etc", nullptr, "invalid stem \"/etc\": "},
        {"move_queue_item_to_completed", "q_t/..", nullptr, "invalid stem \"q_t/..\": "},
        {"move_queue_item_to_completed", "..\\..", nullptr, "invalid stem \"..\\..\": "},
    };
    for (const auto& c : cases) {
        json args = move_args(c.stem);
        if (c.decision) args["decision"] = c.decision;
        auto answer = call(c.command, args);
        ASSERT_FALSE(answer.ok()) << c.command << " " << c.stem;
        EXPECT_EQ(answer.error().rfind(c.message_start, 0), 0u) << answer.error();
    }
    EXPECT_EQ(snapshot(), before);

    // An item that is not there: the error names the source, and no empty folder appears at the target.
    auto missing = call("move_queue_item_to_completed", move_args("nothing"));
    EXPECT_EQ(missing.error(), "failed to read " + stage_dir("queue") + "/nothing: No such file or directory");
    EXPECT_FALSE(fs::exists(stage_dir("completed") + "/nothing"));
    EXPECT_EQ(stats(), json({{"pending", 1}, {"queue", 1}, {"rejected", 0}, {"completed", 0}}));

    // A folder without its record (a filing a kill cut short before the repair saw it) stays where it
    // is, so that its repair still finds its sheet.
    for (const bool empty : {true, false}) {
        const std::string half = stage_dir("queue") + "/half";
        fs::create_directories(half);
        if (!empty) testing::write_file(half + "/half.pdf", "pdf");
        auto refused = call("move_queue_item_to_completed", move_args("half"));
        EXPECT_EQ(refused.error(), "failed to read " + half + "/half.bkl: No such file or directory");
        EXPECT_TRUE(fs::exists(half));
        EXPECT_FALSE(fs::exists(stage_dir("completed") + "/half"));
        fs::remove_all(half);
    }
}

TEST_F(FolderCommands, ListingShowsItemsWithReadableRecords) {
    // A stage that has had no items yet has no folder, and lists as empty instead of failing.
    EXPECT_EQ(*call("list_folder_items", {{"outputFolder", output}, {"folder", "queue"}, {"windowShortName", "CS 101/A"},
                                          {"formatShortName", "OMR.v2"}}), json::array());
    const std::string a = file_item("a.pdf", "queue", R"({"roll":"1"})", "t");
    // Filing and listing pass the record on as text without parsing it, so a record that is not
    // JSON still appears.
    const std::string b = file_item("b.pdf", "queue", "not json", "t");
    fs::create_directories(stage_dir("queue") + "/no_record");                 // no record: not an item
    fs::create_directories(stage_dir("queue") + "/bad_record");
    testing::write_file(stage_dir("queue") + "/bad_record/bad_record.bkl", std::string(40, 'x'));  // cannot open
    testing::write_file(stage_dir("queue") + "/loose.bkl", "x");              // a file, not a folder
    fs::create_directory_symlink(a, stage_dir("queue") + "/link_t");          // links are followed...
    // The record is looked up under the name of the item folder. Reached through the link that is
    // link_t/link_t.bkl, so the shared folder needs a second record of that name beside a_t.bkl.
    fs::copy_file(a + "/a_t.bkl", a + "/link_t.bkl");                         // ...and named by the link

    auto listed = call("list_folder_items", {{"outputFolder", output}, {"folder", "queue"},
                                             {"windowShortName", "CS 101/A"}, {"formatShortName", "OMR.v2"}});
    ASSERT_TRUE(listed.ok()) << listed.error();
    // A map keyed by stem, so the order of the listing does not matter.
    std::map<std::string, std::pair<std::string, std::string>> items;
    for (const auto& item : *listed) items[item["stem"]] = {item["dir"], item["json"]};
    const decltype(items) expected = {
        {"a_t", {a, R"({"roll":"1"})"}},
        {"b_t", {b, "not json"}},
        {"link_t", {stage_dir("queue") + "/link_t", R"({"roll":"1"})"}},
    };
    EXPECT_EQ(items, expected);
    // The counts take folders without looking for a record: a_t, b_t, no_record, bad_record and
    // link_t make 5, while the listing shows 3. loose.bkl is a file and counts nowhere.
    EXPECT_EQ(stats(), json({{"pending", 0}, {"queue", 5}, {"rejected", 0}, {"completed", 0}}));

    // The folder argument is held to the same rule as a stem: relative climbs, absolute paths and
    // the empty name are refused.
    for (const char* folder : {"..", "../../..", "/etc", ""}) {
        auto refused = call("list_folder_items", {{"outputFolder", output}, {"folder", folder},
                                                  {"windowShortName", "W"}, {"formatShortName", "F"}});
        EXPECT_EQ(refused.error().rfind(std::string("invalid folder \"") + folder + "\": ", 0), 0u) << folder;
    }
}

// Listing a stage again opens only the records that changed since, and answers exactly what a
// listing without the cache answers.
TEST_F(FolderCommands, ListingAgainOpensOnlyChangedRecords) {
    for (int i = 0; i < 5; ++i) file_item("s" + std::to_string(i) + ".pdf", "pending", "{\"n\":" + std::to_string(i) + "}", "t");
    const json args = {{"outputFolder", output}, {"folder", "pending"}, {"windowShortName", "CS 101/A"},
                       {"formatShortName", "OMR.v2"}};
    // The same listing from a host that has never seen these records.
    const auto uncached = [&] {
        // A new state has an empty record cache, so this listing opens each record from disk. Only
        // the output folder is shared with the host under test.
        ManagedState fresh;
        Dispatcher other{fresh, events};
        return *other.call_and_wait("list_folder_items", args);
    };
    // Listings come in no fixed order, so both sides are sorted by stem before they are compared.
    const auto sorted = [](json items) {
        std::sort(items.begin(), items.end(), [](const json& a, const json& b) { return a["stem"] < b["stem"]; });
        return items;
    };
    // The steps build on each other and on the cache the earlier listings filled, so they cannot
    // be reordered. Moving an item away opens nothing, as the four left are unchanged; a new item
    // costs one opening.
    const struct {
        const char* step;
        std::function<void()> change;
        std::uint64_t opened;  // records opened by the listing after the change
    } steps[] = {
        {"first listing", [] {}, 5},
        {"nothing changed", [] {}, 0},
        {"one field written", [&] { ASSERT_TRUE(call("write_json_field", {{"path", stage_dir("pending") + "/s2_t/s2_t.bkl"}, {"key", "error"}, {"value", "x"}}).ok()); }, 1},
        {"one record replaced", [&] { ASSERT_TRUE(call("write_json", {{"path", stage_dir("pending") + "/s0_t/s0_t.bkl"}, {"json", "{\"n\":10}"}}).ok()); }, 1},
        {"one item moved away", [&] { ASSERT_TRUE(call("move_pending_item", [&] { auto a = move_args("s4_t"); a["decision"] = "reject"; return a; }()).ok()); }, 0},
        {"a new item", [&] { file_item("s9.pdf", "pending", "{}", "t"); }, 1},
    };
    for (const auto& step : steps) {
        // A failing ASSERT inside a change leaves only that lambda, and the loop goes on to the
        // listing.
        step.change();
        // opened() is a running total. It is read after the change, so whatever the change itself
        // opened is not counted against the listing.
        const auto before = state.records.opened();
        auto listed = call("list_folder_items", args);
        ASSERT_TRUE(listed.ok()) << step.step << ": " << listed.error();
        EXPECT_EQ(state.records.opened() - before, step.opened) << step.step;
        EXPECT_EQ(sorted(*listed), sorted(uncached())) << step.step;
    }
    // Five items at first, less s4_t, plus s9_t.
    EXPECT_EQ(state.records.size(), 5u);  // the moved item left the cache with its old stage
    const json items = *call("list_folder_items", args);
    // The field was added after n and yet stands before it: write_json_field stores the keys in
    // sorted order, unlike filing, which keeps the record as given.
    EXPECT_EQ(std::count_if(items.begin(), items.end(), [](const json& i) { return i["json"] == "{\"error\":\"x\",\"n\":2}"; }), 1);
}

// A caller that keeps the records it listed passes their tags as `known`: a record whose file did
// not change since comes back without its text; one that changed, or one the caller does not
// know, with it. Without `known` the answer is the plain listing (no tags).
TEST_F(FolderCommands, ListingLeavesOutTheRecordsTheCallerHolds) {
    for (const char* name : {"a.pdf", "b.pdf", "c.pdf"}) file_item(name, "queue", "{\"n\":1}", "t");
    json args = {{"outputFolder", output}, {"folder", "queue"}, {"windowShortName", "CS 101/A"}, {"formatShortName", "OMR.v2"}};
    const auto by_stem = [](const json& items) {
        std::map<std::string, json> out;
        for (const auto& item : items) out[item["stem"]] = item;
        return out;
    };
    const auto plain = by_stem(*call("list_folder_items", args));
    ASSERT_EQ(plain.size(), 3u);
    for (const auto& [stem, item] : plain) EXPECT_FALSE(item.contains("tag")) << stem;

    // A caller that holds records by their tags gets each text once; the host keeps no copy.
    state.records.clear();
    args["known"] = json::object();
    auto opened = state.records.opened();
    auto first = by_stem(*call("list_folder_items", args));
    for (const auto& [stem, item] : first) {
        EXPECT_EQ(item["json"], "{\"n\":1}") << stem;
        EXPECT_FALSE(item["tag"].get<std::string>().empty()) << stem;
    }
    EXPECT_EQ(state.records.opened() - opened, 3u);
    EXPECT_EQ(state.records.size(), 0u);

    ASSERT_TRUE(call("write_json_field", {{"path", stage_dir("queue") + "/b_t/b_t.bkl"}, {"key", "error"}, {"value", "x"}}).ok());
    args["known"] = {{"a_t", first["a_t"]["tag"]}, {"b_t", first["b_t"]["tag"]}, {"gone_t", "1-2-3-4"}};
    opened = state.records.opened();
    auto second = by_stem(*call("list_folder_items", args));
    ASSERT_EQ(second.size(), 3u);
    EXPECT_EQ(state.records.opened() - opened, 2u);  // the held, unchanged record is not even opened
    EXPECT_FALSE(second["a_t"].contains("json"));                             // held and unchanged
    EXPECT_EQ(second["a_t"]["tag"], first["a_t"]["tag"]);
    EXPECT_EQ(second["b_t"]["json"], "{\"error\":\"x\",\"n\":1}");           // held but changed
    EXPECT_NE(second["b_t"]["tag"], first["b_t"]["tag"]);
    EXPECT_EQ(second["c_t"]["json"], "{\"n\":1}");                            // not held
    for (const auto& [stem, item] : second) EXPECT_EQ(item["dir"], plain.at(stem)["dir"]) << stem;

    for (const json& bad : {json("a_t"), json({{"a_t", 1}}), json::array()}) {
        args["known"] = bad;
        auto refused = call("list_folder_items", args);
        EXPECT_EQ(refused.error().rfind("invalid args `known` for command `list_folder_items`: invalid type: ", 0), 0u) << bad.dump();
    }
}

// File names are bytes: a name that is not UTF-8 is offered with U+FFFD in its place, and an item
// folder with such a name is left out of the listing (its stem could not travel as text).
TEST_F(FolderCommands, NamesThatAreNotUtf8) {
    // 0xF6 is an o with two dots in Latin-1, but followed by a plain n it is not valid UTF-8.
    const std::string latin1 = "Sch\xF6n.pdf";
    testing::write_file(input + "/" + latin1, "x");
    set_age(input + "/" + latin1, std::chrono::milliseconds(5000));
    EXPECT_EQ(*call("count_input_pdfs", {{"inputFolder", input}}), 1);
    // EF BF BD is U+FFFD in UTF-8. The path offered is therefore not the name on disk, and a
    // command given it would look for another file.
    EXPECT_EQ(*call("next_pending_file", {{"inputFolder", input}}), input + "/Sch\xEF\xBF\xBDn.pdf");

    file_item("ok.pdf", "queue", "{}", "t");
    const std::string odd = stage_dir("queue") + "/\xFF_t";
    fs::create_directories(odd);
    // The record is a good one under the matching name, so the name alone is the reason the item
    // is left out.
    fs::copy_file(stage_dir("queue") + "/ok_t/ok_t.bkl", odd + "/\xFF_t.bkl");
    auto listed = call("list_folder_items", {{"outputFolder", output}, {"folder", "queue"},
                                             {"windowShortName", "CS 101/A"}, {"formatShortName", "OMR.v2"}});
    ASSERT_TRUE(listed.ok()) << listed.error();
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0]["stem"], "ok_t");
    // The count needs no text for the name, so it includes the folder that the listing leaves out.
    EXPECT_EQ(stats()["queue"], 2);
}

// A format short name of 300 characters: the sheet is filed, listed and moved like any other.
TEST_F(FolderCommands, AVeryLongShortNameStillFiles) {
    const std::string format(300, 'X');
    testing::write_file(input + "/long.pdf", "%PDF-1.4");
    auto filed = call("finalize_scan", {{"pdfPath", input + "/long.pdf"}, {"outputFolder", output}, {"decision", "pending"},
                                        {"resultJson", "{}"}, {"windowShortName", "W"}, {"formatShortName", format},
                                        {"scannedAt", "t"}});
    ASSERT_TRUE(filed.ok()) << filed.error();
    const json names = {{"outputFolder", output}, {"windowShortName", "W"}, {"formatShortName", format}};
    json list = names;
    list["folder"] = "pending";
    auto listed = call("list_folder_items", list);
    ASSERT_TRUE(listed.ok()) << listed.error();
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0]["dir"], (*filed)["dest_dir"]);
    json move = names;
    move["stem"] = "long_t";
    move["decision"] = "accept";
    ASSERT_TRUE(call("move_pending_item", move).ok());
    EXPECT_EQ((*call("scan_folder_stats", names))["queue"], 1);
}

}  // namespace
}  // namespace lumora::host
