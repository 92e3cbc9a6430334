/*
 * Checks a store that holds one JSON object per file name in memory and writes it to its folder
 * when save is called for that name. Each test has a temporary folder and compares what the store
 * answers with what lies on disk. A second store on the same folder shows what was really kept.
 */
#include "shell/key_value_store.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>

#include "host/test_dir.hpp"

namespace lumora::shell {
namespace {

using nlohmann::json;

TEST(KeyValueStore, ChangesStayInMemoryUntilSavedThenSurviveAReload) {
    testing::TempDir dir;
    const std::string folder = dir / "data/com.quillon-desktop";  // created on the first save
    {
        KeyValueStore store(folder);
        // A file that does not exist loads as an empty object and a missing key reads as null;
        // neither is an error.
        EXPECT_EQ(*store.load("auth.json"), json::object());
        EXPECT_EQ(*store.get("auth.json", "session_cookie"), nullptr);
        ASSERT_TRUE(store.set("auth.json", "session_cookie", "sessionid=abc"));
        ASSERT_TRUE(store.set("auth.json", "locked_user", json{{"name", "ü"}}));
        ASSERT_TRUE(store.set("theme.json", "theme", "dark"));
        EXPECT_EQ(*store.get("auth.json", "session_cookie"), "sessionid=abc");
        EXPECT_FALSE(std::filesystem::exists(folder + "/auth.json"));

        ASSERT_TRUE(store.save("auth.json"));
        // Removed after the save, so the key is gone from memory but still in the file. The
        // reloaded store below finds it again, which shows that the first store wrote nothing when
        // it was destroyed.
        ASSERT_TRUE(store.remove("auth.json", "locked_user"));
        EXPECT_EQ(*store.load("auth.json"), (json{{"session_cookie", "sessionid=abc"}}));
    }
    KeyValueStore reloaded(folder);
    EXPECT_EQ(*reloaded.load("auth.json"), (json{{"locked_user", {{"name", "ü"}}}, {"session_cookie", "sessionid=abc"}}));
    EXPECT_EQ(*reloaded.load("theme.json"), json::object());  // never saved
    EXPECT_FALSE(std::filesystem::exists(folder + "/auth.json.tmp"));
}

// The data folder holds the session cookie and may hold the station's settings: this user's only,
// whatever the umask, also when an older version made it open to others.
TEST(KeyValueStore, TheDataFolderIsThisUsersOnly) {
    // This mask alone would give folders 0755 and files 0644, so the stricter modes expected below
    // must come from the store. The mask belongs to the whole process and is put back at the end.
    const mode_t old_umask = ::umask(022);
    testing::TempDir dir;
    const auto mode = [](const std::string& path) {
        struct stat info {};
        ::stat(path.c_str(), &info);
        // Drops the file type and keeps the permission and special bits.
        return info.st_mode & 07777;
    };
    for (const bool made_before : {false, true}) {
        const std::string folder = dir / (made_before ? "old/com.quillon-desktop" : "new/com.quillon-desktop");
        if (made_before) std::filesystem::create_directories(folder);  // 0755 under this umask
        KeyValueStore store(folder);
        ASSERT_TRUE(store.set("auth.json", "session_cookie", "sessionid=abc"));
        ASSERT_TRUE(store.save("auth.json"));
        EXPECT_EQ(mode(folder), 0700u) << folder;
        EXPECT_EQ(mode(folder + "/auth.json"), 0600u);
    }
    ::umask(old_umask);
}

TEST(KeyValueStore, NamesThatLeaveTheFolderAreRefused) {
    testing::TempDir dir;
    KeyValueStore store(dir / "store");
    // Names with a backslash or two dots in a row are refused even where they would stay inside
    // the folder on Linux.
    for (const char* name : {"", ".", "..", "../auth.json", "a/b.json", "..\\x.json", "/etc/passwd", "a..json",
                             "station.json"}) {  // the host's settings: never read or written by the page
        SCOPED_TRACE(name);
        EXPECT_FALSE(store.load(name));
        EXPECT_FALSE(store.set(name, "k", 1));
        EXPECT_FALSE(store.save(name));
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "auth.json"));
    EXPECT_TRUE(store.load("scan-folders.json"));
}

TEST(KeyValueStore, ADamagedFileIsReportedAndKept) {
    testing::TempDir dir;
    const std::string damaged = "{\"session_cookie\": ";
    testing::write_file(dir / "auth.json", damaged);
    // Valid JSON, but a list has no keys, so it is refused like a damaged file.
    testing::write_file(dir / "list.json", "[1, 2]");
    KeyValueStore store(dir.path().string());
    auto loaded = store.load("auth.json");
    ASSERT_FALSE(loaded);
    EXPECT_NE(loaded.error().find("failed to load store auth.json"), std::string::npos);
    // Were set and save to go on after the failed load, the save would replace the damaged file
    // and lose what might still be recovered from it.
    EXPECT_FALSE(store.set("auth.json", "k", 1));
    EXPECT_FALSE(store.save("auth.json"));
    EXPECT_EQ(testing::read_file(dir / "auth.json"), damaged);
    EXPECT_FALSE(store.load("list.json"));
}

TEST(KeyValueStore, SaveReplacesTheWholeFile) {
    testing::TempDir dir;
    testing::write_file(dir / "theme.json", R"({"theme": "light", "old": true})");
    KeyValueStore store(dir.path().string());
    ASSERT_TRUE(store.remove("theme.json", "old"));
    ASSERT_TRUE(store.set("theme.json", "theme", "dark"));
    ASSERT_TRUE(store.save("theme.json"));
    // Compared as parsed JSON, so spacing does not matter, while a leftover of the old key would.
    EXPECT_EQ(json::parse(testing::read_file(dir / "theme.json")), (json{{"theme", "dark"}}));
}

}  // namespace
}  // namespace lumora::shell
