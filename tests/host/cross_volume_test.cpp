// Moves between two file systems, where a rename cannot work and the copy fallback takes over. The
// second file system is a tmpfs mounted by the test; without the right to mount, the tests skip.
#include <gtest/gtest.h>

#include <cstdio>

#include "host/dispatcher.hpp"
#include "host/record_file.hpp"
#include "test_dir.hpp"
#include "tmpfs_mount.hpp"

namespace lumora::host {
namespace {

namespace fs = std::filesystem;
using testing::TmpfsMount;
using nlohmann::json;
using testing::TempDir;

// Mounts a small tmpfs over one folder of the test's directory, so that a finalize or an accept
// has to cross file systems or runs out of room, then checks the answer and the files on both
// sides. The size of the mount picks the outcome: 4m holds the item, 64k does not. This is a macro
// because GTEST_SKIP returns from the function it stands in, which has to be the test body itself.
#define REQUIRE_MOUNTED(m) \
    if (!(m).mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs CAP_SYS_ADMIN)"

class CrossVolume : public ::testing::Test {
protected:
    TempDir dir;  // declared first: removed after the mounts are gone
    ManagedState state;
    NullEventSink events;
    // Takes the state and the sink declared above, so it must come after them.
    Dispatcher dispatcher{state, events};
    const std::string output = dir / "out";
    void SetUp() override { fs::create_directories(output); }

    // The item folder is named from the PDF's stem and scannedAt: sheet.pdf with "t" becomes
    // pending/W/F/sheet_t under the output folder.
    Answer finalize(const std::string& pdf, const std::string& out) {
        return dispatcher.call_and_wait("finalize_scan", {{"pdfPath", pdf}, {"outputFolder", out}, {"decision", "pending"},
                                                          {"resultJson", "{\"r\":1}"}, {"windowShortName", "W"},
                                                          {"formatShortName", "F"}, {"scannedAt", "t"}});
    }
    // Accepting moves an item from pending/W/F to queue/W/F, so a mount on the queue folder alone
    // puts source and target on different file systems.
    Answer accept(const std::string& stem) {
        return dispatcher.call_and_wait("move_pending_item", {{"outputFolder", output}, {"stem", stem},
                                                              {"decision", "accept"}, {"windowShortName", "W"},
                                                              {"formatShortName", "F"}});
    }
};

TEST_F(CrossVolume, FinalizeCopiesThePdfAndRemovesTheSource) {
    TmpfsMount scanner_volume(dir / "in", "4m");
    REQUIRE_MOUNTED(scanner_volume);
    const std::string pdf = dir / "in/sheet.pdf";
    const std::string bytes(300000, 'p');
    testing::write_file(pdf, bytes);
    auto answer = finalize(pdf, output);
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ((*answer)["dest_dir"], output + "/pending/W/F/sheet_t");
    EXPECT_EQ(testing::read_file(output + "/pending/W/F/sheet_t/sheet_t.pdf"), bytes);
    EXPECT_FALSE(fs::exists(pdf));
}

TEST_F(CrossVolume, FinalizeOntoAFullVolumeKeepsTheSource) {
    // Mounted over the output folder that SetUp made, while the PDF stays outside it. The 1 MiB
    // file cannot fit in 64 KiB, so the copy fails partway.
    TmpfsMount small_output(output, "64k");
    REQUIRE_MOUNTED(small_output);
    const std::string pdf = dir / "sheet.pdf";
    testing::write_file(pdf, std::string(1 << 20, 'p'));
    EXPECT_EQ(finalize(pdf, output).error(), "failed to copy pdf: No space left on device");
    EXPECT_EQ(fs::file_size(pdf), 1u << 20);
    EXPECT_FALSE(fs::exists(output + "/pending/W/F/sheet_t"));  // no item folder without a record
}

// The full disk is a kind of its own, whichever write met it: the UI stops the loop for it.
TEST_F(CrossVolume, AFullVolumeIsReportedAsDiskFull) {
    TmpfsMount small_output(output, "64k");
    REQUIRE_MOUNTED(small_output);
    const std::string pdf = dir / "sheet.pdf";
    testing::write_file(pdf, std::string(1 << 20, 'p'));
    const auto answer = finalize(pdf, output);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error_kind(), ErrorKind::DiskFull) << answer.error();
}

// Watch and output folder on one volume that is full: the PDF is renamed into its item folder, the
// record cannot be written, and the PDF goes back to the watch folder.
TEST_F(CrossVolume, ARecordThatDoesNotFitPutsThePdfBack) {
    TmpfsMount volume(dir / "vol", "64k");
    REQUIRE_MOUNTED(volume);
    const std::string in = dir / "vol/in";
    const std::string out = dir / "vol/out";
    fs::create_directories(in);
    // Made while there is still room, so that finalize has only the item's own folder left to
    // create.
    fs::create_directories(out + "/pending/W/F");
    const std::string pdf = in + "/sheet.pdf";
    testing::write_file(pdf, std::string(4096, 'p'));
    std::string filler(4096, 'f');
    // 64 files of 4096 bytes would be 256 KiB, four times the volume, so the loop ends at a break
    // with the volume full.
    for (int i = 0; i < 64; ++i) {
        std::FILE* f = std::fopen(((dir / "vol") + "/fill" + std::to_string(i)).c_str(), "wb");
        if (!f) break;
        const bool full = std::fwrite(filler.data(), 1, filler.size(), f) < filler.size();
        // fwrite may only fill the stdio buffer, in which case the lack of space first shows when
        // fclose flushes it. Hence both results count, and the file is closed even after a short
        // write.
        const bool closed = std::fclose(f) == 0;
        if (full || !closed) break;
    }
    auto answer = finalize(pdf, out);
    // The message names the record and not the PDF, which shows that the PDF had already been
    // moved when the write failed.
    EXPECT_EQ(answer.error(), "failed to write result json: No space left on device");
    EXPECT_EQ(testing::read_file(pdf), std::string(4096, 'p'));
    EXPECT_FALSE(fs::exists(out + "/pending/W/F/sheet_t"));
}

TEST_F(CrossVolume, StageMoveCopiesTheWholeItemTree) {
    // The comma expression writes the PDF first and then passes its path. Finalize runs before the
    // queue is mounted, so the item starts out complete in pending.
    ASSERT_TRUE(finalize((testing::write_file(dir / "s.pdf", "pdf"), dir / "s.pdf"), output).ok());
    const std::string source = output + "/pending/W/F/s_t";
    // A nested folder and an extra file, so that a copy taking only the PDF and the record would
    // fail the checks below.
    fs::create_directories(source + "/pages/1");
    testing::write_file(source + "/pages/1/p.png", "png");
    testing::write_file(source + "/s_t_masked.pdf", "masked");
    TmpfsMount queue_volume(output + "/queue", "4m");
    REQUIRE_MOUNTED(queue_volume);

    auto answer = accept("s_t");
    ASSERT_TRUE(answer.ok()) << answer.error();
    const std::string target = output + "/queue/W/F/s_t";
    EXPECT_EQ((*answer)["dest_dir"], target);
    EXPECT_EQ(testing::read_file(target + "/s_t.pdf"), "pdf");
    EXPECT_EQ(testing::read_file(target + "/pages/1/p.png"), "png");
    EXPECT_EQ(testing::read_file(target + "/s_t_masked.pdf"), "masked");
    // The record goes through read_record_file, while the other files are compared as raw bytes.
    EXPECT_EQ(*read_record_file(target + "/s_t.bkl"), "{\"r\":1}");
    EXPECT_FALSE(fs::exists(source));
}

TEST_F(CrossVolume, AFailedCopyLeavesTheSourceWhole) {
    ASSERT_TRUE(finalize((testing::write_file(dir / "s.pdf", std::string(1 << 20, 'p')), dir / "s.pdf"), output).ok());
    const std::string source = output + "/pending/W/F/s_t";
    TmpfsMount small_queue(output + "/queue", "64k");
    REQUIRE_MOUNTED(small_queue);

    auto answer = accept("s_t");
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), "failed to copy " + source + "/s_t.pdf: No space left on device");
    // Both the PDF and the record must still be in pending: the source may be removed only after
    // the whole copy has succeeded.
    EXPECT_EQ(fs::file_size(source + "/s_t.pdf"), 1u << 20);
    EXPECT_EQ(*read_record_file(source + "/s_t.bkl"), "{\"r\":1}");
}

}  // namespace
}  // namespace lumora::host
