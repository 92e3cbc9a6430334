// The updater against a local update server, with keys and signatures made by the `minisign` tool.
#include "shell/updater.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <nlohmann/json.hpp>

#include "host/base64.hpp"
#include "host/test_dir.hpp"
#include "shell/local_server.hpp"
#include "shell/minisign.hpp"
#include "shell/version.hpp"

namespace lumora::shell {
namespace {

using nlohmann::json;

// Checks the ordering that decides whether a release counts as newer, including pre-release and
// build suffixes and the refusal of malformed versions.
TEST(Versions, CompareLikeReleases) {
    // Parts compare as numbers, so 0.1.10 is above 0.1.9 and alpha.2 is below alpha.10. A
    // pre-release ranks below its own release but above earlier ones: 0.1.9-rc.1 < 0.1.9 <
    // 0.2.0-beta.1. Numeric identifiers rank below words, a longer pre-release beats its own
    // prefix, and both a leading v and build metadata are ignored.
    const struct { const char* a; const char* b; int order; } cases[] = {
        {"0.1.9", "0.1.9", 0},   {"0.1.10", "0.1.9", 1},     {"0.2.0", "0.1.9", 1},        {"1.0.0", "0.99.99", 1},
        {"v0.2.0", "0.1.9", 1},  {"0.1.8", "0.1.9", -1},     {"0.2.0-beta.1", "0.1.9", 1}, {"0.1.9-rc.1", "0.1.9", -1},
        {"1.0.0-alpha", "1.0.0-alpha.1", -1}, {"1.0.0-alpha.2", "1.0.0-alpha.10", -1},
        {"1.0.0-alpha.beta", "1.0.0-alpha.1", 1}, {"0.1.9+build.5", "0.1.9", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(compare_versions(c.a, c.b), c.order) << c.a << " vs " << c.b;
    // Malformed versions give no order at all, instead of counting as older or equal. The list
    // covers too few and too many parts, a leading zero, an empty pre-release and an empty middle
    // part.
    for (const char* bad : {"", "0.1", "0.1.9.1", "a.b.c", "01.1.1", "0.1.9-", "1..2"}) {
        EXPECT_FALSE(compare_versions(bad, "0.1.9")) << bad;
    }
}

// Runs a shell command line built from test-controlled paths; fails the test on a non-zero exit.
void run(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

// Plays both sides of an update: it creates keys, signatures and an installed program in a
// temporary folder, and serves the release description and the download over HTTP. A test calls
// describe to choose what is offered, builds an Updater from config, then checks and installs.
class UpdaterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The -W option creates the key without a password, so neither this step nor the signing
        // below stops at a prompt.
        run("minisign -G -W -p " + (dir / "good.pub") + " -s " + (dir / "good.key") + " >/dev/null 2>&1");
        run("minisign -G -W -p " + (dir / "other.pub") + " -s " + (dir / "other.key") + " >/dev/null 2>&1");
        // The new program, signed once with the right key (prehashed and legacy) and once with another.
        testing::write_file(dir / "new-program", std::string(300000, 'n') + "#!new");
        // The trusted comment is set to "release" because the tampering test searches for exactly
        // that text in good.sig.
        run("minisign -S -s " + (dir / "good.key") + " -m " + (dir / "new-program") + " -x " + (dir / "good.sig") + " -t release >/dev/null");
        run("minisign -S -l -s " + (dir / "good.key") + " -m " + (dir / "new-program") + " -x " + (dir / "legacy.sig") + " >/dev/null");
        run("minisign -S -s " + (dir / "other.key") + " -m " + (dir / "new-program") + " -x " + (dir / "other.sig") + " >/dev/null");
        testing::write_file(dir / "installed", "#!old program");
        ::chmod((dir / "installed").c_str(), 0755);

        server.server.Get("/new-program", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(testing::read_file(dir / "new-program"), "application/octet-stream");
        });
        // This endpoint answers 500 and is listed first in config, so every check against that
        // configuration has to move on to the second endpoint.
        server.server.Get("/broken/latest.json", [](const httplib::Request&, httplib::Response& res) {
            res.status = 500;
        });
        // The description is serialised for each request, so a test can call describe again after
        // the server has started. The handler runs on the server's thread without a lock, so
        // change it only while no check is running.
        server.server.Get("/latest.json", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(description.dump(), "application/json");
        });
        server.server.Get("/stalling", [](const httplib::Request&, httplib::Response& res) {
            // Promises 1000 bytes, delivers ten, then sleeps for four seconds before giving up.
            // With stall_seconds at 1 the updater has to end the download well before the provider
            // returns.
            res.set_content_provider(1000, "application/octet-stream", [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                if (offset == 0) return sink.write("0123456789", 10);
                std::this_thread::sleep_for(std::chrono::seconds(4));
                return false;
            });
        });
        // The server must be listening before describe runs, because the download address contains
        // the port chosen by start.
        server.start();
        describe("0.2.0", "good.sig", "/new-program");
    }

    // Replaces the offered release. The signature field is the Base64 of the whole signature file,
    // and an empty file name produces an empty signature, which stands for an unsigned update.
    void describe(const std::string& version, const std::string& signature_file, const std::string& path) {
        const std::string signature = signature_file.empty() ? "" : host::base64_encode(testing::read_file(dir / signature_file));
        description = {{"version", version},
                       {"notes", "Faster scanning"},
                       {"pub_date", "2026-12-01T10:00:00Z"},
                       {"platforms", {{updater_platform_key(), {{"url", server.url(path)}, {"signature", signature}}}}}};
    }

    // Builds a configuration for an installed 0.1.9. Its platform value and the entry written by
    // describe both come from updater_platform_key, so the two match. An empty key_file leaves the
    // updater without a public key.
    UpdaterConfig config(const std::string& key_file = "good.pub") {
        UpdaterConfig c;
        c.endpoints = {server.url("/broken/latest.json"), server.url("/latest.json")};
        c.public_key = key_file.empty() ? "" : host::base64_encode(testing::read_file(dir / key_file));
        c.current_version = "0.1.9";
        c.target = dir / "installed";
        c.platform = updater_platform_key();
        c.check_timeout_ms = 5000;
        c.stall_seconds = 1;
        return c;
    }

    // Checks and installs; answers the install's status.
    Status check_and_install(Updater& updater) {
        auto found = updater.check();
        EXPECT_TRUE(found) << (found ? "" : found.error());
        // There are two levels to test: found says whether the check worked, *found whether it
        // turned up a newer release. Install is reached only when both hold, so a failure seen by
        // the caller is otherwise the install's own.
        if (!found || !*found) return fail("no update found");
        return updater.install([this](std::uint64_t downloaded, std::optional<std::uint64_t> total) {
            progress.emplace_back(downloaded, total);
        });
    }

    // Confirms that a refused or broken update left no trace: the installed program has its old
    // bytes, and no file with ".update-" in its name remains beside it.
    void expect_old_program_intact() {
        EXPECT_EQ(testing::read_file(dir / "installed"), "#!old program");
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            EXPECT_EQ(entry.path().filename().string().find(".update-"), std::string::npos) << entry.path();
        }
    }

    testing::TempDir dir;
    testing::LocalServer server;
    json description;
    std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> progress;
};

TEST_F(UpdaterTest, GoodSignatureInstallsByReplacingTheProgram) {
    Updater updater(config());
    auto found = updater.check();
    ASSERT_TRUE(found) << found.error();
    ASSERT_TRUE(*found);
    EXPECT_EQ((*found)->version, "0.2.0");
    EXPECT_EQ((*found)->notes, "Faster scanning");
    EXPECT_EQ((*found)->date, "2026-12-01T10:00:00Z");
    auto installed = updater.install([this](std::uint64_t d, std::optional<std::uint64_t> t) { progress.emplace_back(d, t); });
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(testing::read_file(dir / "installed"), testing::read_file(dir / "new-program"));
    struct stat info {};
    ASSERT_EQ(::stat((dir / "installed").c_str(), &info), 0);
    // The new program must be executable like the old one. The served file carries no mode, so the
    // 0755 has to be applied during the install.
    EXPECT_EQ(info.st_mode & 0777, 0755u);
    ASSERT_FALSE(progress.empty());
    // The program is 300000 letters plus the five characters of "#!new", so the last progress
    // report must show 300005 bytes both downloaded and expected.
    EXPECT_EQ(progress.back().first, 300005u);
    EXPECT_EQ(progress.back().second, 300005u);
}

TEST_F(UpdaterTest, LegacySignaturesInstallToo) {
    describe("0.2.0", "legacy.sig", "/new-program");
    Updater updater(config());
    auto installed = check_and_install(updater);
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(testing::read_file(dir / "installed"), testing::read_file(dir / "new-program"));
}

TEST_F(UpdaterTest, UnsignedOrBadlySignedUpdatesAreRefusedAndTheOldProgramStays) {
    // The first two cases mismatch key and signature from either side. In all four the check
    // itself still succeeds and the refusal comes from install, so an update may be offered to the
    // user and then be refused.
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
    // The decoy is signed with the right key, so the key comparison passes and the refusal must
    // come from verifying the downloaded bytes.
    run("minisign -S -s " + (dir / "good.key") + " -m " + (dir / "decoy") + " -x " + (dir / "decoy.sig") + " >/dev/null");
    describe("0.2.0", "decoy.sig", "/new-program");
    Updater updater(config());
    auto installed = check_and_install(updater);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), "update refused: the update's signature does not verify");
    expect_old_program_intact();

    // A trusted comment changed after signing.
    std::string signature = testing::read_file(dir / "good.sig");
    // The search text includes "release" because the file's first line, "untrusted comment:", also
    // contains "trusted comment:". Both strings are 24 characters long, so nothing else shifts.
    // The program's own signature stays valid; only the second signature, which covers the trusted
    // comment, can reveal the edit.
    signature.replace(signature.find("trusted comment: release"), 24, "trusted comment: rel3ase");
    testing::write_file(dir / "edited.sig", signature);
    describe("0.2.0", "edited.sig", "/new-program");
    Updater edited(config());
    installed = check_and_install(edited);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), "update refused: the update's trusted comment signature does not verify");
    expect_old_program_intact();
}

TEST_F(UpdaterTest, NoUpdateWhenTheReleaseIsNotNewer) {
    // Equal, older and pre-release versions of the installed 0.1.9 all count as no update, even
    // though the signature is good.
    for (const char* version : {"0.1.9", "0.1.8", "0.1.9-rc.2"}) {
        describe(version, "good.sig", "/new-program");
        Updater updater(config());
        auto found = updater.check();
        ASSERT_TRUE(found) << found.error();
        EXPECT_FALSE(*found) << version;
        // The check succeeded but left nothing to install, so install refuses instead of
        // downloading what the server describes.
        EXPECT_EQ(updater.install({}).error(), "no update to install: check for one first");
    }
}

TEST_F(UpdaterTest, ADisabledUpdaterFindsNothingAndInstallsNothing) {
    UpdaterConfig disabled = config();
    // The server still offers 0.2.0, but a disabled updater reports no update without an error.
    // Install then answers with this reason and not with the advice to check first.
    disabled.disabled_reason = "the browser mode does not update the program";
    Updater updater(disabled);
    auto found = updater.check();
    ASSERT_TRUE(found);
    EXPECT_FALSE(*found);
    EXPECT_EQ(updater.install({}).error(), "update refused: the browser mode does not update the program");
    expect_old_program_intact();
}

TEST_F(UpdaterTest, EndpointsFailingAndStalledDownloadsAreReported) {
    UpdaterConfig unreachable = config();
    // A check fails only when no endpoint gives a usable description, so both have to be bad here:
    // one answers 500 and the other is an address where a connection is expected to fail.
    unreachable.endpoints = {server.url("/broken/latest.json"), "http://127.0.0.1:1/latest.json"};
    auto found = Updater(unreachable).check();
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().rfind("failed to check for updates: ", 0), 0u) << found.error();

    // The description is valid and the check succeeds; only the download it points to stalls,
    // which places the error in install.
    describe("0.2.0", "good.sig", "/stalling");
    Updater updater(config());
    auto installed = check_and_install(updater);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), "failed to download update: the download stalled");
    expect_old_program_intact();
}

TEST(Minisign, PublicKeyForms) {
    // The key line of a minisign public key and the same key as the Base64 of its two-line file.
    const std::string line = "RWS2rlfFxc8D2eWbw5YJsbtMaANVKcuAlEwkg7EC64g7U/XytBriffTw";
    // The key is accepted as the bare line, as the two-line file, and as the Base64 of that file,
    // which is the form config passes to the updater.
    const std::string file = "untrusted comment: minisign public key D903CFC5C557AEB6\n" + line + "\n";
    auto a = parse_minisign_public_key(line);
    auto b = parse_minisign_public_key(host::base64_encode(file));
    auto c = parse_minisign_public_key(file);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->key, b->key);
    EXPECT_EQ(b->key_id, c->key_id);
    // The file has 113 bytes: 56 for the comment line and 57 for the key line, newlines included.
    // Base64 turns each started group of three into four characters, so 38 groups give 152.
    EXPECT_EQ(host::base64_encode(file).size(), 152u);
    // The last entry is the valid key without its final three characters, so a correct beginning
    // is not enough.
    for (const char* bad : {"", "not a key", "RWS2rlfFxc8D2eWbw5YJsbtMaANVKcuAlEwkg7EC64g7U/XytBrif"}) {
        EXPECT_FALSE(parse_minisign_public_key(bad)) << bad;
    }
}

}  // namespace
}  // namespace lumora::shell
