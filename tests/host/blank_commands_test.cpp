/*
 * Drives the store and lookup commands for blank pages through a real dispatcher, with the cache
 * folder redirected to a temporary directory, and checks both the answers and the files left on
 * disk. Two further tests call the helpers directly: one for how the cache folder is chosen, one
 * for how a blank that cannot be loaded is reported.
 */
#include "host/commands/blank_commands.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "host/dispatcher.hpp"
#include "test_dir.hpp"

namespace lumora::host {
namespace {

using nlohmann::json;
using testing::TempDir;

// Each test gets its own application cache folder through XDG_CACHE_HOME.
class BlankCommands : public ::testing::Test {
protected:
    void SetUp() override { setenv("XDG_CACHE_HOME", dir.path().c_str(), 1); }
    void TearDown() override { unsetenv("XDG_CACHE_HOME"); }

    std::string folder() const { return (dir.path() / "com.quillon-desktop" / "blank_pages").string(); }

    // Declared before the dispatcher because members are built in declaration order and it is
    // constructed from both.
    ManagedState state;
    NullEventSink events;
    Dispatcher dispatcher{state, events};
    TempDir dir;
};

TEST_F(BlankCommands, RefuseIdentifiersThatCouldReachOtherFilesButCreateTheFolder) {
    // The base64 sent along is valid, so a refusal can only come from the identifier. Both
    // commands must give the same error.
    for (const char* uuid : {"", "a_b", "a.b", "../x", "a/b", "a b", "caf\xc3\xa9", "..", "x\\y"}) {
        for (const char* command : {"store_blank_page", "cached_blank_page"}) {
            const auto answer = dispatcher.call_and_wait(command, {{"uuid", uuid}, {"base64Bytes", "eA=="}});
            ASSERT_FALSE(answer.ok()) << command << " " << uuid;
            EXPECT_EQ(answer.error(), "invalid blank page identifier") << command << " " << uuid;
        }
    }
    // Even refused calls leave the folder created, but with nothing in it.
    EXPECT_TRUE(std::filesystem::is_directory(folder()));
    EXPECT_TRUE(std::filesystem::is_empty(folder()));
}

TEST_F(BlankCommands, StoreThenFindTheSamePath) {
    const std::string uuid = "3f2b9c1e-AB12-4cd0-9e8f-000000000001";
    // A lookup that finds nothing succeeds with JSON null; it is not an error.
    EXPECT_EQ(*dispatcher.call_and_wait("cached_blank_page", {{"uuid", uuid}}), nullptr);
    const auto stored = dispatcher.call_and_wait("store_blank_page", {{"uuid", uuid}, {"base64Bytes", "JVBERi0x"}});
    ASSERT_TRUE(stored.ok()) << stored.error();
    EXPECT_EQ(*stored, folder() + "/" + uuid);
    EXPECT_EQ(testing::read_file(folder() + "/" + uuid), "%PDF-1");
    EXPECT_EQ(*dispatcher.call_and_wait("cached_blank_page", {{"uuid", uuid}}), *stored);
    // Storing again replaces the bytes.
    ASSERT_TRUE(dispatcher.call_and_wait("store_blank_page", {{"uuid", uuid}, {"base64Bytes", "eA=="}}).ok());
    EXPECT_EQ(testing::read_file(folder() + "/" + uuid), "x");
}

TEST_F(BlankCommands, BadBase64WritesNothingAndSaysWhy) {
    // Offsets count from zero in the text. In "e=A=" the padding sign at offset 1 is reported as
    // an invalid byte, because data follows it.
    struct Case {
        const char* text;
        const char* why;
    } cases[] = {{"eA", "invalid length 2"},
                 {"eA=", "invalid length 3"},
                 {"eA.=", "invalid byte 0x2e at offset 2"},
                 {"e A=", "invalid byte 0x20 at offset 1"},
                 {"e=A=", "invalid byte 0x3d at offset 1"}};
    for (const auto& c : cases) {
        const auto answer = dispatcher.call_and_wait("store_blank_page", {{"uuid", "u1"}, {"base64Bytes", c.text}});
        ASSERT_FALSE(answer.ok()) << c.text;
        EXPECT_EQ(answer.error(), std::string("blank page was not valid base64: ") + c.why);
    }
    EXPECT_FALSE(std::filesystem::exists(folder() + "/u1"));
    EXPECT_EQ(*dispatcher.call_and_wait("cached_blank_page", {{"uuid", "u1"}}), nullptr);
}

TEST_F(BlankCommands, CacheFolderFollowsXdgThenHome) {
    ASSERT_TRUE(app_cache_dir().ok());
    EXPECT_EQ(app_cache_dir()->string(), (dir.path() / "com.quillon-desktop").string());
    // A relative value is ignored and the folder falls back to .cache under HOME, which is checked
    // only when HOME is itself absolute.
    setenv("XDG_CACHE_HOME", "relative/path", 1);
    const char* home = std::getenv("HOME");
    if (home && *home == '/') {
        EXPECT_EQ(app_cache_dir()->string(), std::string(home) + "/.cache/com.quillon-desktop");
    }
}

TEST_F(BlankCommands, UnreadableBlanksGiveNoReferenceAndOneLine) {
    testing::write_file(dir / "junk", "this is neither");
    omr::Template tmpl;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(obtain_blank_reference(state.blank_references, dir / "junk", tmpl), nullptr);
    EXPECT_EQ(obtain_blank_reference(state.blank_references, dir / "missing", tmpl), nullptr);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // rfind with position 0 matches only at the start, so this line must come first; the reason
    // after the last colon is left open.
    EXPECT_EQ(err.rfind("[blank_reference] could not load blank " + (dir / "junk") + ": " + (dir / "junk") +
                            " is neither a PDF nor a readable image: ",
                        0),
              0u)
        << err;
    EXPECT_NE(err.find("[blank_reference] could not load blank " + (dir / "missing") + ": failed to read " +
                       (dir / "missing") + ": No such file or directory\n"),
              std::string::npos)
        << err;
    // Neither failure leaves an entry in the shared cache.
    EXPECT_TRUE((*state.blank_references.lock())->empty());

    // With the lock poisoned, the same junk file gives null without the line it printed before.
    state.blank_references.poison();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(obtain_blank_reference(state.blank_references, dir / "junk", tmpl), nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace lumora::host
