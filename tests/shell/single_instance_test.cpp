/*
 * Claims the station for a data folder and a runtime folder and checks the outcome: Primary for
 * the first claimant, Forwarded for a later one on the same folders, Unguarded when the folders
 * cannot carry a guard. A forwarded start sends one line over a Unix socket below the runtime
 * folder, and the holder of `primary` collects it with take_request(). The claim lasts as long as
 * the `primary` object, so block ends and reset() decide when a station stops.
 */
#include "shell/single_instance.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "host/test_dir.hpp"

namespace lumora::shell {
namespace {

using Outcome = InstanceClaim::Outcome;

TEST(SingleInstance, ASecondStartOnTheSameFoldersReachesTheRunningStation) {
    testing::TempDir dir;
    const std::string data = dir / "data/com.quillon-desktop", other = dir / "other/com.quillon-desktop";
    const std::string runtime = dir / "run";
    {
        // The umask belongs to the whole process, so it is put back right after the claim. Under
        // 022 a folder made with mode 0777 would end up as 0755, so the 0700 checked below has to
        // come from claim_instance itself.
        const mode_t umask_before = ::umask(022);
        auto first = claim_instance(data, runtime, "");
        ::umask(umask_before);
        ASSERT_TRUE(first) << first.error();
        ASSERT_EQ(first->outcome, Outcome::Primary) << first->reason;
        // The data folder it made is the user's only, whatever the umask.
        struct stat info {};
        ASSERT_EQ(::stat(data.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);

        // The second start hands over its start-up id (one line, control characters dropped).
        auto second = claim_instance(data, runtime, "launcher-12-host_TIME34\nextra");
        ASSERT_TRUE(second) << second.error();
        // Forwarded comes back before take_request() runs on this same thread, so a second start
        // must not wait for the station to read its request.
        EXPECT_EQ(second->outcome, Outcome::Forwarded);
        EXPECT_FALSE(second->primary);
        auto request = first->primary->take_request();
        ASSERT_TRUE(request) << request.error();
        EXPECT_EQ(*request, "launcher-12-host_TIME34extra");

        // Another data folder is another station.
        auto elsewhere = claim_instance(other, runtime, "");
        ASSERT_TRUE(elsewhere);
        EXPECT_EQ(elsewhere->outcome, Outcome::Primary);
    }
    // Once the station ends, the next start is the station again, even over a socket file that a
    // crashed station left behind.
    const auto socket_folder = std::filesystem::path(runtime) / "com.quillon-desktop";
    auto again = claim_instance(data, runtime, "");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->outcome, Outcome::Primary);
    // Takes the first entry of the folder, which is the right socket only because both stations of
    // the block above have ended. The path has to be read before reset(), which removes the file.
    const auto socket_path = std::filesystem::directory_iterator(socket_folder)->path();
    again->primary.reset();
    EXPECT_FALSE(std::filesystem::exists(socket_path));
    { std::ofstream(socket_path.string()) << "stale"; }
    auto after_crash = claim_instance(data, runtime, "");
    ASSERT_TRUE(after_crash);
    EXPECT_EQ(after_crash->outcome, Outcome::Primary);
}

TEST(SingleInstance, AConnectionWithoutARequestIsDropped) {
    testing::TempDir dir;
    auto station = claim_instance(dir / "data", dir / "run", "");
    ASSERT_TRUE(station);
    ASSERT_EQ(station->outcome, Outcome::Primary);
    const auto socket_path = std::filesystem::directory_iterator(dir / "run/com.quillon-desktop")->path().string();
    for (const std::string sent : {"", "raise everything\n", "present without an end"}) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, socket_path.c_str());
        // The kernel queues the connection and its bytes on the listening socket, so this works on
        // one thread before take_request() is called. Closing first gives the reader an end of
        // stream, so a line without its newline is not waited for.
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        if (!sent.empty()) {
            ASSERT_EQ(::send(fd, sent.data(), sent.size(), 0), ssize_t(sent.size()));
        }
        ::close(fd);
        EXPECT_FALSE(station->primary->take_request()) << sent;
    }
}

TEST(SingleInstance, NoGuardRatherThanASocketOthersCouldReach) {
    testing::TempDir dir;
    const std::string runtime = dir / "run";
    std::filesystem::create_directories(runtime + "/com.quillon-desktop");
    ::chmod((runtime + "/com.quillon-desktop").c_str(), 0777);
    auto claim = claim_instance(dir / "data", runtime, "");
    ASSERT_TRUE(claim);
    // A missing guard is an outcome with a reason, not an error: the claim still holds a value.
    EXPECT_EQ(claim->outcome, Outcome::Unguarded);
    EXPECT_NE(claim->reason.find("is not a folder of this user's alone"), std::string::npos) << claim->reason;

    // A data folder that cannot be made: no guard either, and the reason says where.
    { std::ofstream(dir / "file") << "x"; }
    // `file` is a regular file, so no folder can be made below it.
    auto blocked = claim_instance(dir / "file/data", dir / "run2", "");
    ASSERT_TRUE(blocked);
    EXPECT_EQ(blocked->outcome, Outcome::Unguarded);
    EXPECT_NE(blocked->reason.find("file/data"), std::string::npos) << blocked->reason;
}

}  // namespace
}  // namespace lumora::shell
