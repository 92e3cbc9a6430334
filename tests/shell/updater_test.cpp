// The updater against a local update server, with keys and signatures made by the `minisign` tool.
#include "shell/updater.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <atomic>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "host/base64.hpp"
#include "host/test_dir.hpp"
#include "shell/local_server.hpp"
#include "shell/minisign.hpp"
#include "shell/shell_core.hpp"
#include "shell/version.hpp"

namespace lumora::shell {
namespace {

using nlohmann::json;

// The expected order is the sign of a compared with b. Number parts compare as numbers (10 is
// above 9, also in alpha.10 against alpha.2), a pre-release sorts below its own release but above
// an older one, a leading v is accepted and build data after + does not count.
TEST(Versions, CompareLikeReleases) {
    const struct { const char* a; const char* b; int order; } cases[] = {
        {"0.1.9", "0.1.9", 0},   {"0.1.10", "0.1.9", 1},     {"0.2.0", "0.1.9", 1},        {"1.0.0", "0.99.99", 1},
        {"v0.2.0", "0.1.9", 1},  {"0.1.8", "0.1.9", -1},     {"0.2.0-beta.1", "0.1.9", 1}, {"0.1.9-rc.1", "0.1.9", -1},
        {"1.0.0-alpha", "1.0.0-alpha.1", -1}, {"1.0.0-alpha.2", "1.0.0-alpha.10", -1},
        {"1.0.0-alpha.beta", "1.0.0-alpha.1", 1}, {"0.1.9+build.5", "0.1.9", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(compare_versions(c.a, c.b), c.order) << c.a << " vs " << c.b;
    // Malformed versions give a result without a value instead of an order, so a caller cannot
    // mistake them for equal or older. 01.1.1 fails for its leading zero, 0.1.9- for its missing
    // pre-release part.
    for (const char* bad : {"", "0.1", "0.1.9.1", "a.b.c", "01.1.1", "0.1.9-", "1..2"}) {
        EXPECT_FALSE(compare_versions(bad, "0.1.9")) << bad;
    }
}

// Runs a shell command line built from test-controlled paths; fails the test on a non-zero exit.
void run(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

// Gives each test fresh keys, signed files, an installed program and an HTTP server in a temporary
// folder. A test usually calls describe() to choose what the server offers, builds an Updater from
// config(), runs check_and_install() and then looks at the status and the files.
class UpdaterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // -W makes keys without a password, so neither this call nor the later signing stops at a
        // prompt.
        run("minisign -G -W -p " + (dir / "good.pub") + " -s " + (dir / "good.key") + " >/dev/null 2>&1");
        run("minisign -G -W -p " + (dir / "other.pub") + " -s " + (dir / "other.key") + " >/dev/null 2>&1");
        // The new program, signed once with the right key (prehashed and legacy) and once with another.
        testing::write_file(dir / "new-program", std::string(300000, 'n') + "#!new");
        // The version inside the trusted comment is covered by the signature, unlike the one in
        // the release description. install() compares the two, so the default files both say
        // 0.2.0.
        sign("good.key", "new-program", "good.sig", "version:0.2.0 file:new-program");
        sign("good.key", "new-program", "legacy.sig", "version:0.2.0", "-l");
        sign("other.key", "new-program", "other.sig", "version:0.2.0");
        // The content differs from the new program, so a test can tell from the bytes alone
        // whether a replacement took place. The 0755 set next is what the replaced program must
        // still have.
        testing::write_file(dir / "installed", "#!old program");
        ::chmod((dir / "installed").c_str(), 0755);

        server.server.Get("/new-program", [this](const httplib::Request&, httplib::Response& res) {
            ++downloads;
            res.set_content(testing::read_file(dir / "new-program"), "application/octet-stream");
        });
        // Endless bytes, in chunks (no length announced) or under an announced length of 4 GiB; both
        // count what they sent.
        const auto endless = [this](bool announced) {
            // `announced` and `provide` are captured by value because the handlers and providers
            // run long after this lambda has returned.
            return [this, announced](const httplib::Request&, httplib::Response& res) {
                ++downloads;
                const auto provide = [this](std::size_t, httplib::DataSink& sink) {
                    const std::string piece(64 * 1024, 'x');
                    // Counted before the write, so `sent` may include a last piece that the client
                    // never took.
                    sent += piece.size();
                    return sink.write(piece.data(), piece.size());
                };
                if (announced) {
                    res.set_content_provider(std::size_t(4) << 30, "application/octet-stream",
                                             [provide](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                                 return provide(offset, sink);
                                             });
                } else {
                    res.set_chunked_content_provider("application/octet-stream", provide);
                }
            };
        };
        server.server.Get("/endless", endless(false));
        server.server.Get("/endless-announced", endless(true));
        // A byte every 50 ms: never stalled, never done.
        server.server.Get("/trickle", [](const httplib::Request&, httplib::Response& res) {
            // The 50 ms gap is far below the 1 s stall limit of config(), so only a limit on the
            // whole download can end this one.
            res.set_chunked_content_provider("application/octet-stream", [](std::size_t, httplib::DataSink& sink) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                return sink.write("x", 1);
            });
        });
        // config() lists this endpoint first, so every check() made with its endpoints has to get
        // past a failing server before it reaches the real description.
        server.server.Get("/broken/latest.json", [](const httplib::Request&, httplib::Response& res) {
            res.status = 500;
        });
        server.server.Get("/latest.json", [this](const httplib::Request&, httplib::Response& res) {
            // Serialised at each request, so a describe() call made while the server is running
            // takes effect at the next check.
            res.set_content(description.dump(), "application/json");
        });
        server.server.Get("/stalling", [this](const httplib::Request&, httplib::Response& res) {
            // Announces 1000 bytes but delivers 10. The provider is then called again with offset
            // 10, where it looks at the cache folder and goes quiet.
            res.set_content_provider(1000, "application/octet-stream", [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                if (offset == 0) return sink.write("0123456789", 10);
                // While the download waits: its file is in the cache folder, none beside the program.
                for (const auto& entry : std::filesystem::directory_iterator((dir / "cache").c_str())) {
                    partial_in_cache += entry.path().filename().string().find(".update-") != std::string::npos;
                }
                // Must stay longer than stall_seconds (1 in config()), or the provider would end
                // the transfer before the client can call it stalled.
                std::this_thread::sleep_for(std::chrono::seconds(4));
                return false;
            });
        });
        server.start();
        describe("0.2.0", "good.sig", "/new-program");
    }

    // Signs `file` with `key_file` and the trusted comment `comment`.
    void sign(const std::string& key_file, const std::string& file, const std::string& signature_file,
              const std::string& comment, const std::string& flags = "") {
        // The trusted comment goes to the shell in single quotes, so it may hold spaces and tabs
        // but no single quote. -x names the signature file to write, and `flags` carries extras
        // such as -l for the legacy format.
        run("minisign -S " + flags + " -s " + (dir / key_file) + " -m " + (dir / file) + " -x " + (dir / signature_file) +
            " -t '" + comment + "' >/dev/null");
    }

    // Replaces the whole description. The signature travels as the Base64 of the complete minisign
    // file, comments included. No size is stated here; a test that needs one adds it after this
    // call, since the next call drops it again.
    void describe(const std::string& version, const std::string& signature_file, const std::string& path) {
        const std::string signature = signature_file.empty() ? "" : host::base64_encode(testing::read_file(dir / signature_file));
        description = {{"version", version},
                       {"notes", "Faster scanning"},
                       {"pub_date", "2026-12-01T10:00:00Z"},
                       {"platforms", {{updater_platform_key(), {{"url", server.url(path)}, {"signature", signature}}}}}};
    }

    UpdaterConfig config(const std::string& key_file = "good.pub") {
        UpdaterConfig c;
        c.endpoints = {server.url("/broken/latest.json"), server.url("/latest.json")};
        c.public_key = key_file.empty() ? "" : host::base64_encode(testing::read_file(dir / key_file));
        // The baseline for the version tests: 0.2.0 counts as newer, while 0.1.9 itself and
        // 0.1.9-rc.1 do not.
        c.current_version = "0.1.9";
        c.target = dir / "installed";
        c.platform = updater_platform_key();
        c.check_timeout_ms = 5000;
        c.stall_seconds = 1;
        // Kept apart from the program's own folder, so tests can tell where a partial download was
        // written.
        c.download_folder = dir / "cache";
        return c;
    }

    // Checks and installs; answers the install's status.
    Status check_and_install(Updater& updater) {
        // install() works on what check() found, so both have to run on the same Updater and in
        // this order.
        auto found = updater.check();
        EXPECT_TRUE(found) << (found ? "" : found.error());
        // A check that finds nothing gets its own error text, so a test comparing the install
        // error fails visibly instead of passing for the wrong reason.
        if (!found || !*found) return fail("no update found");
        return updater.install([this](std::uint64_t downloaded, std::optional<std::uint64_t> total) {
            progress.emplace_back(downloaded, total);
        });
    }

    // After a refusal or failure the installed bytes must be the old ones, and no entry with
    // .update- in its name may remain beside the program or in the cache folder.
    void expect_old_program_intact() {
        EXPECT_EQ(testing::read_file(dir / "installed"), "#!old program");
        for (const std::string& folder : {dir.path().string(), dir / "cache"}) {
            // The cache folder may not exist, for instance when an update is refused before the
            // download, and directory_iterator throws on a missing folder.
            if (!std::filesystem::exists(folder)) continue;
            for (const auto& entry : std::filesystem::directory_iterator(folder)) {
                EXPECT_EQ(entry.path().filename().string().find(".update-"), std::string::npos) << entry.path();
            }
        }
    }

    testing::TempDir dir;
    testing::LocalServer server;
    json description;
    // Atomic because the server's handlers change these counters while the test thread runs the
    // updater and reads them.
    std::atomic<int> downloads{0};
    std::atomic<std::uint64_t> sent{0};
    std::atomic<int> partial_in_cache{0};
    std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> progress;
};

TEST_F(UpdaterTest, GoodSignatureInstallsByReplacingTheProgram) {
    Updater updater(config());
    auto found = updater.check();
    ASSERT_TRUE(found) << found.error();
    // Two layers: `found` tells whether the check worked, `*found` whether there is an update.
    ASSERT_TRUE(*found);
    EXPECT_EQ((*found)->version, "0.2.0");
    EXPECT_EQ((*found)->notes, "Faster scanning");
    EXPECT_EQ((*found)->date, "2026-12-01T10:00:00Z");
    auto installed = updater.install([this](std::uint64_t d, std::optional<std::uint64_t> t) { progress.emplace_back(d, t); });
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(testing::read_file(dir / "installed"), testing::read_file(dir / "new-program"));
    struct stat info {};
    ASSERT_EQ(::stat((dir / "installed").c_str(), &info), 0);
    // The new program must be executable like the one it replaces, although the download itself
    // carries no file mode.
    EXPECT_EQ(info.st_mode & 0777, 0755u);
    ASSERT_FALSE(progress.empty());
    // 300000 filler bytes plus the 5 of "#!new". The last report has to show the full size, and
    // the total is known although the description states none.
    EXPECT_EQ(progress.back().first, 300005u);
    EXPECT_EQ(progress.back().second, 300005u);
}

TEST_F(UpdaterTest, LegacySignaturesAreRefusedBeforeDownloading) {
    // A legacy signature covers the whole file, which would have to be held to check it.
    describe("0.2.0", "legacy.sig", "/new-program");
    Updater updater(config());
    auto installed = check_and_install(updater);
    ASSERT_FALSE(installed);
    // rfind with position 0 matches only at the start, so this checks the beginning of the message
    // and leaves its ending open.
    EXPECT_EQ(installed.error().rfind("update refused: the update has a legacy signature", 0), 0u) << installed.error();
    EXPECT_EQ(downloads, 0);
    expect_old_program_intact();
}

// check() sees only the version the description claims, so each row gets past it. install() then
// reads the signed version and must refuse before it requests the file.
TEST_F(UpdaterTest, TheSignedVersionMustBeNewerAndMatchTheDescription) {
    // An older build, properly signed, offered under a description that claims a newer version.
    testing::write_file(dir / "old-build", "#!an older build");
    sign("good.key", "old-build", "old.sig", "version:0.1.0 file:old-build");
    sign("good.key", "old-build", "same.sig", "version:0.1.9");
    sign("good.key", "old-build", "prerelease.sig", "version:0.1.9-rc.1");
    // A trusted comment with other fields but no version: a valid signature alone is not enough to
    // install.
    sign("good.key", "old-build", "plain.sig", "timestamp:1767225600\tfile:old-build\thashed");
    sign("good.key", "old-build", "junk.sig", "version:nine");
    sign("good.key", "new-program", "later.sig", "version:0.3.0");
    // In the first row the claimed 9.9.9 passes check(), but the signed 0.1.0 is below 0.1.9, so
    // an old build cannot be passed off as new. In the last row 0.3.0 is newer than the running
    // version and is still refused, because it differs from the claimed 0.2.0.
    const struct { const char* claimed; const char* signature; const char* error; } cases[] = {
        {"9.9.9", "old.sig", "update refused: the signed version 0.1.0 is not newer than the running version 0.1.9"},
        {"0.2.0", "same.sig", "update refused: the signed version 0.1.9 is not newer than the running version 0.1.9"},
        {"0.2.0", "prerelease.sig", "update refused: the signed version 0.1.9-rc.1 is not newer than the running version 0.1.9"},
        {"0.2.0", "plain.sig", "update refused: the signature's trusted comment names no version"},
        {"0.2.0", "junk.sig", "update refused: the signed version nine is not a version"},
        {"0.2.0", "later.sig", "update refused: the release description says version 0.2.0 but its signature says 0.3.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signature);
        // The path stays /new-program even for signatures of old-build. The mismatch never
        // matters, as these cases end before any content is fetched.
        describe(c.claimed, c.signature, "/new-program");
        Updater updater(config());
        auto installed = check_and_install(updater);
        ASSERT_FALSE(installed);
        EXPECT_EQ(installed.error(), c.error);
        expect_old_program_intact();
    }
    EXPECT_EQ(downloads, 0) << "refused from the signature alone, before downloading";
}

TEST_F(UpdaterTest, OversizeDownloadsAreRefusedEarlyWithoutHoldingThem) {
    UpdaterConfig small = config();
    small.max_download_bytes = 1 << 20;
    // 1048576 + 8388608 = 9437184 bytes. The server can push data into socket buffers before the
    // client reads it, so `sent` may run past the limit by some amount even when the client stops
    // at once.
    const std::uint64_t bound = small.max_download_bytes + (8 << 20);  // the limit plus socket buffers
    struct Case {
        const char* path;
        // The size the description states, or nullopt to leave it out. A stated size becomes a
        // second, exact bound: with 300005 stated, /endless passes it in its fifth 64 KiB piece
        // (327680 bytes), well below the general limit.
        std::optional<std::uint64_t> stated;
        const char* error;
        // Whether the file is requested at all. It is false only for the stated 2097152 bytes,
        // which exceed the limit before any transfer.
        bool downloads;
    } cases[] = {
        {"/endless", std::nullopt, "update refused: the download is above the limit of 1048576 bytes", true},
        {"/endless-announced", std::nullopt, "update refused: the download is above the limit of 1048576 bytes", true},
        {"/endless", 300005, "update refused: the download is longer than its stated size of 300005 bytes", true},
        {"/new-program", 2u << 20, "update refused: the download's stated size of 2097152 bytes is above the limit of 1048576 bytes", false},
        {"/new-program", 1000, "update refused: the download is longer than its stated size of 1000 bytes", true},
        {"/new-program", 400000, "update refused: the download has 300005 bytes, its stated size is 400000", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + (c.stated ? std::to_string(*c.stated) : "unstated"));
        describe("0.2.0", "good.sig", c.path);
        // Has to follow describe(), which builds the description anew without a size.
        if (c.stated) description["platforms"][updater_platform_key()]["size"] = *c.stated;
        // The counters belong to the fixture and would otherwise carry over from the case before.
        downloads = 0;
        sent = 0;
        Updater updater(small);
        auto installed = check_and_install(updater);
        ASSERT_FALSE(installed);
        EXPECT_EQ(installed.error(), c.error);
        EXPECT_EQ(downloads > 0, c.downloads);
        // Shows that the client broke off the transfer: the endless providers would go on sending
        // for as long as the connection took their data.
        EXPECT_LT(sent, bound) << "the server kept sending after the limit";
        expect_old_program_intact();
    }
}

TEST_F(UpdaterTest, ADownloadHasATimeLimit) {
    UpdaterConfig hurried = config();
    hurried.download_timeout_ms = 1500;
    describe("0.2.0", "good.sig", "/trickle");
    Updater updater(hurried);
    const auto started = std::chrono::steady_clock::now();
    auto installed = check_and_install(updater);
    ASSERT_FALSE(installed);
    // The message gives whole seconds, so the 1500 ms limit reads as 1 s.
    EXPECT_EQ(installed.error(), "failed to download update: it took longer than 1 s");
    // /trickle has no end of its own, so returning at all proves the limit works. The 20 s leave
    // ample room for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    expect_old_program_intact();
}

TEST_F(UpdaterTest, UnsignedOrBadlySignedUpdatesAreRefusedAndTheOldProgramStays) {
    // The first two rows pair a signature with the wrong public key, once by changing the
    // signature and once by changing the key. Both give the same error.
    const struct { const char* signature; const char* key; const char* error; } cases[] = {
        {"other.sig", "good.pub", "update refused: the update is signed with a different key"},
        {"good.sig", "other.pub", "update refused: the update is signed with a different key"},
        {"", "good.pub", "update refused: the update is not signed"},
        {"good.sig", "", "update refused: no updater public key is configured"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signature + std::string(" / ") + c.key);
        describe("0.2.0", c.signature, "/new-program");
        Updater updater(config(c.key));
        auto installed = check_and_install(updater);
        ASSERT_FALSE(installed);
        EXPECT_EQ(installed.error(), c.error);
        expect_old_program_intact();
    }
}

TEST_F(UpdaterTest, TamperedDownloadOrSignatureIsRefused) {
    // The signature of one program for another file.
    testing::write_file(dir / "decoy", "decoy");
    // Signed with the right key and naming the right version, so it passes the checks made before
    // the download. Only the downloaded bytes can show that it belongs to another file.
    sign("good.key", "decoy", "decoy.sig", "version:0.2.0");
    describe("0.2.0", "decoy.sig", "/new-program");
    Updater updater(config());
    auto installed = check_and_install(updater);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), "update refused: the update's signature does not verify");
    expect_old_program_intact();

    // A trusted comment changed after signing.
    std::string signature = testing::read_file(dir / "good.sig");
    // Both strings have 16 characters and the version in the comment stays as it was, so the
    // version checks still pass. What fails is the separate signature that minisign puts over the
    // trusted comment, hence the different error.
    signature.replace(signature.find("file:new-program"), 16, "file:new-progrXm");
    testing::write_file(dir / "edited.sig", signature);
    describe("0.2.0", "edited.sig", "/new-program");
    Updater edited(config());
    installed = check_and_install(edited);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), "update refused: the update's trusted comment signature does not verify");
    expect_old_program_intact();
}

TEST_F(UpdaterTest, NoUpdateWhenTheReleaseIsNotNewer) {
    // good.sig is signed for 0.2.0 throughout, so it is the claimed version alone that makes
    // check() report nothing.
    for (const char* version : {"0.1.9", "0.1.8", "0.1.9-rc.2"}) {
        describe(version, "good.sig", "/new-program");
        Updater updater(config());
        auto found = updater.check();
        ASSERT_TRUE(found) << found.error();
        EXPECT_FALSE(*found) << version;
        // With nothing found, install() returns this error before it could use the progress
        // callback, which is empty here.
        EXPECT_EQ(updater.install({}).error(), "no update to install: check for one first");
    }
}

TEST_F(UpdaterTest, ADisabledUpdaterFindsNothingAndInstallsNothing) {
    UpdaterConfig disabled = config();
    // A non-empty reason switches the updater off, and install() repeats it in its error. The
    // server still offers 0.2.0, so an enabled updater would find an update here.
    disabled.disabled_reason = "the browser mode does not update the program";
    Updater updater(disabled);
    auto found = updater.check();
    ASSERT_TRUE(found);
    EXPECT_FALSE(*found);
    // The disabled state is tested before the missing check, otherwise the error would be the one
    // asking to check first.
    EXPECT_EQ(updater.install({}).error(), "update refused: the browser mode does not update the program");
    expect_old_program_intact();
}

TEST(UpdaterConfig, ProgramsOfThePackageManagerAreNotReplacedInPlace) {
    const std::string packaged = "this installation is updated by the system's package manager";
    for (const char* program : {"/usr/bin/lumora-desktop", "/usr/local/bin/lumora-desktop"}) {
        EXPECT_EQ(updates_disabled_for(program), packaged) << program;
    }
    // /usrdata shows that whole path parts are compared: it starts with the letters of /usr but
    // lies outside that folder.
    for (const char* program : {"/home/exam/lumora/build/lumora-desktop", "/opt/lumora/lumora-desktop", "/usrdata/lumora-desktop", ""}) {
        EXPECT_EQ(updates_disabled_for(program), "") << program;
    }
}

TEST_F(UpdaterTest, EndpointsFailingAndStalledDownloadsAreReported) {
    UpdaterConfig unreachable = config();
    // One endpoint answers with status 500 and the other is a local port where no server is
    // expected. When all endpoints fail, check() must return an error and not an empty result,
    // which would read as being up to date.
    unreachable.endpoints = {server.url("/broken/latest.json"), "http://127.0.0.1:1/latest.json"};
    auto found = Updater(unreachable).check();
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().rfind("failed to check for updates: ", 0), 0u) << found.error();

    describe("0.2.0", "good.sig", "/stalling");
    Updater updater(config());
    auto installed = check_and_install(updater);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), "failed to download update: the download stalled");
    // The handler counts the partial file before it starts its 4 s sleep, so the count is in place
    // when the client gives up after about 1 s.
    EXPECT_GT(partial_in_cache, 0) << "the download goes to the cache folder";
    expect_old_program_intact();
}

TEST(Minisign, PublicKeyForms) {
    // The key line of a minisign public key and the same key as the Base64 of its two-line file.
    const std::string line = "RWS2rlfFxc8D2eWbw5YJsbtMaANVKcuAlEwkg7EC64g7U/XytBriffTw";
    const std::string file = "untrusted comment: minisign public key D903CFC5C557AEB6\n" + line + "\n";
    auto a = parse_minisign_public_key(line);
    auto b = parse_minisign_public_key(host::base64_encode(file));
    // The two-line file is also accepted as plain text, without Base64 around it.
    auto c = parse_minisign_public_key(file);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->key, b->key);
    EXPECT_EQ(b->key_id, c->key_id);
    EXPECT_EQ(host::base64_encode(file).size(), 152u);
    // The last entry is the key line from above without its final three characters: a key cut
    // short must be refused, not filled up.
    for (const char* bad : {"", "not a key", "RWS2rlfFxc8D2eWbw5YJsbtMaANVKcuAlEwkg7EC64g7U/XytBrif"}) {
        EXPECT_FALSE(parse_minisign_public_key(bad)) << bad;
    }
}

}  // namespace
}  // namespace lumora::shell
