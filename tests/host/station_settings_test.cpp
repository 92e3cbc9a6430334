// The station's run-time settings (station.json and LUMORA_RECORD_PASSPHRASE) and the modes of what
// the host makes in the output tree: closed to other users whatever the umask, or group-readable
// when the output folder is shared.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "host/dispatcher.hpp"
#include "host/record_crypto.hpp"
#include "host/station_settings.hpp"
#include "test_dir.hpp"

namespace lumora::host {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::TempDir;

// Keeps the setuid, setgid and sticky bits along with the permissions, so a folder that came out
// 02700 would not pass for 0700. When stat fails, the check is recorded and the zeroed struct
// gives 0, which matches none of the expected modes either.
mode_t mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

TEST(StationSettings, FileAndEnvironment) {
    struct Case {
        const char* file;  // null: no station.json
        // Null stands for an unset variable; an empty text is a case of its own.
        const char* variable;
        bool group_shared;
        const char* passphrase;  // null: the build's
        const char* error;       // start of the message, or null
    };
    // The variable wins over the file. An empty variable counts as unset, while an empty
    // passphrase in the file is an error. Unknown keys such as "theme" are ignored, and "[1]" is
    // refused although it is valid JSON, because it is not an object.
    const Case cases[] = {
        {nullptr, nullptr, false, nullptr, nullptr},
        {"{}", nullptr, false, nullptr, nullptr},
        {R"({"output_group_shared": true, "theme": "dark"})", nullptr, true, nullptr, nullptr},
        {R"({"record_passphrase": "from the file"})", nullptr, false, "from the file", nullptr},
        {R"({"record_passphrase": "from the file"})", "from the variable", false, "from the variable", nullptr},
        {nullptr, "from the variable", false, "from the variable", nullptr},
        {nullptr, "", false, nullptr, nullptr},
        {R"({"output_group_shared": "yes"})", nullptr, false, nullptr, "failed to read station settings "},
        {R"({"record_passphrase": ""})", nullptr, false, nullptr, "failed to read station settings "},
        {"[1]", nullptr, false, nullptr, "failed to read station settings "},
        {"{", nullptr, false, nullptr, "failed to read station settings "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file ? c.file : "(no file)");
        // A new folder for each case, so one case's station.json cannot reach the next.
        TempDir data;
        if (c.file) testing::write_file(data / "station.json", c.file);
        // The variable's value is handed in as an argument, so the cases leave the environment of
        // the test process alone.
        auto settings = load_station_settings(data.path().string(), c.variable);
        if (c.error) {
            ASSERT_FALSE(settings.ok());
            EXPECT_EQ(settings.error().rfind(c.error, 0), 0u) << settings.error();
            // A failed load has no settings to read, so the checks below must not run.
            continue;
        }
        ASSERT_TRUE(settings.ok()) << settings.error();
        EXPECT_EQ(settings->output_group_shared, c.group_shared);
        // An unset passphrase becomes "(build)" on both sides. One loaded as an empty text would
        // stay "" and fail the comparison.
        EXPECT_EQ(settings->record_passphrase.value_or("(build)"), c.passphrase ? c.passphrase : "(build)");
    }
    // Sharing adds group read to files (0600 to 0640) and group read and search to folders (0700
    // to 0750); other users get nothing in either case.
    EXPECT_EQ(output_modes(StationSettings{}).file, 0600u);
    EXPECT_EQ(output_modes(StationSettings{}).folder, 0700u);
    EXPECT_EQ(output_modes(StationSettings{true, std::nullopt}).file, 0640u);
    EXPECT_EQ(output_modes(StationSettings{true, std::nullopt}).folder, 0750u);
}

TEST(StationSettings, WithoutASettingRecordsKeepTheHistoricalPassphrase) {
    // Unless the machine running the tests set up a station of its own, none is configured here.
    ASSERT_TRUE(station_settings().ok()) << station_settings().error();
    if (station_settings()->record_passphrase) GTEST_SKIP() << "a passphrase is configured for this process";
    auto key = station_record_key();
    ASSERT_TRUE(key.ok()) << key.error();
    EXPECT_EQ(*key, build_record_key());
    const std::string historical = *seal_record("{\"roll\":\"12\"}", record_key_from_passphrase("tallow-spring-04"));
    // The record opens without a key being passed only when the build's key comes from this same
    // passphrase; a build with another one skips this check.
    if (build_record_key() == record_key_from_passphrase("tallow-spring-04")) {
        EXPECT_EQ(*open_record(historical), "{\"roll\":\"12\"}");
    }
}

// Under umask 022 a file asked for as 0666 comes out 0644 and a folder asked for as 0777 comes out
// 0755, so the closed modes expected below cannot be the umask's doing. The mask belongs to the
// whole process, hence the restore in TearDown.
class OutputModesUnderUmask : public ::testing::Test {
protected:
    void SetUp() override { old_umask_ = ::umask(022); }
    void TearDown() override { ::umask(old_umask_); }
    mode_t old_umask_ = 0;
};

TEST_F(OutputModesUnderUmask, TheOutputTreeIsClosedToOtherUsers) {
    // A shared station would give 0640 and 0750, and the exact modes below would not hold.
    if (station_output_modes().file != 0600) GTEST_SKIP() << "this process's station shares its output folder";
    ManagedState state;
    NullEventSink events;
    Dispatcher dispatcher{state, events};
    TempDir dir;
    const fs::path input = dir.path() / "in";
    const fs::path output = dir.path() / "out";
    fs::create_directories(input);
    // Made by the test itself and so 0755; only what the host creates beneath it is checked.
    fs::create_directories(output);
    testing::write_file((input / "sheet.pdf").string(), "%PDF-1.4");
    ::chmod((input / "sheet.pdf").c_str(), 0644);  // as a scanner leaves it
    auto filed = dispatcher.call_and_wait("finalize_scan", {{"pdfPath", (input / "sheet.pdf").string()},
                                                            {"outputFolder", output.string()}, {"decision", "pending"},
                                                            {"resultJson", "{}"}, {"windowShortName", "W"},
                                                            {"formatShortName", "F"}, {"scannedAt", "t"}});
    ASSERT_TRUE(filed.ok()) << filed.error();
    // The item's folder is the PDF's stem joined to scannedAt: "sheet" and "t" give sheet_t.
    const fs::path item = output / "pending/W/F/sheet_t";
    // Checks each level, since the parents are created along with the item's folder and could end
    // up with wider modes than it.
    for (const fs::path& folder : {output / "pending", output / "pending/W", output / "pending/W/F", item}) {
        EXPECT_EQ(mode_of(folder), 0700u) << folder;
    }
    // The source was 0644, so a rename that kept its mode would fail here.
    EXPECT_EQ(mode_of(item / "sheet_t.pdf"), 0600u);
    EXPECT_EQ(mode_of(item / "sheet_t.bkl"), 0600u);

    // A record rewritten, and an item moved to a stage made for it.
    ASSERT_TRUE(dispatcher.call_and_wait("write_json_field", {{"path", (item / "sheet_t.bkl").string()}, {"key", "error"},
                                                              {"value", "x"}}).ok());
    auto moved = dispatcher.call_and_wait("move_pending_item", {{"outputFolder", output.string()}, {"stem", "sheet_t"},
                                                                {"decision", "accept"}, {"windowShortName", "W"},
                                                                {"formatShortName", "F"}});
    ASSERT_TRUE(moved.ok()) << moved.error();
    // The accept decision leads to the queue stage, which did not exist until this move.
    EXPECT_EQ(mode_of(output / "queue"), 0700u);
    EXPECT_EQ(mode_of(output / "queue/W/F"), 0700u);
    // Covers both steps above: the record must still be 0600 after being rewritten and then moved.
    EXPECT_EQ(mode_of(output / "queue/W/F/sheet_t/sheet_t.bkl"), 0600u);
    // write_json on a new path: the record is this user's only, too.
    ASSERT_TRUE(dispatcher.call_and_wait("write_json", {{"path", (output / "loose.bkl").string()}, {"json", "{}"}}).ok());
    EXPECT_EQ(mode_of(output / "loose.bkl"), 0600u);
}

}  // namespace
}  // namespace lumora::host
