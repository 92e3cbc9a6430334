/*
 * Runs the commands that read a file as base64 and write a text file against real files in a
 * temporary folder. Each test sets up its files, calls through the dispatcher, and compares the
 * answer or the exact error text, then looks at what is left on disk.
 */
#include <gtest/gtest.h>

#include "host/dispatcher.hpp"
#include "test_dir.hpp"

namespace lumora::host {
namespace {

using nlohmann::json;
using testing::TempDir;

class FileCommands : public ::testing::Test {
protected:
    ManagedState state;
    NullEventSink events;
    Dispatcher dispatcher{state, events};
    TempDir dir;
};

TEST_F(FileCommands, ReadFileBase64) {
    testing::write_file(dir / "one", "x");
    testing::write_file(dir / "empty", "");
    // "x" is 0x78, bits 01111000: the first six give 30, which is e, the last two padded with
    // zeros give 0, which is A, and two signs of padding follow.
    EXPECT_EQ(*dispatcher.call_and_wait("read_file_base64", {{"path", dir / "one"}}), "eA==");
    EXPECT_EQ(*dispatcher.call_and_wait("read_file_base64", {{"path", dir / "empty"}}), "");
    auto missing = dispatcher.call_and_wait("read_file_base64", {{"path", dir / "nope"}});
    EXPECT_EQ(missing.error(), "failed to read " + (dir / "nope") + ": No such file or directory");
    auto folder = dispatcher.call_and_wait("read_file_base64", {{"path", dir.path().string()}});
    EXPECT_EQ(folder.error(), "failed to read " + dir.path().string() + ": Is a directory");
}

TEST_F(FileCommands, WriteTextFileChecksInOrder) {
    std::filesystem::create_directory(dir / "x.csv");
    // The rows follow the order of the checks: absolute path, file ending, folder, and then the
    // write itself. out/report.csv has a good ending and is still refused as relative. A name that
    // is only ".csv" counts as having no ending.
    const struct { std::string path; const char* message; } refused[] = {
        {"out/report.csv", "export path must be absolute"},
        {"report.txt", "export path must be absolute"},
        {dir / "report.csv.bak", "exports can only be written as .csv or .txt"},
        {dir / ".csv", "exports can only be written as .csv or .txt"},
        {dir / "report", "exports can only be written as .csv or .txt"},
        {dir / "report.tsv", "exports can only be written as .csv or .txt"},
        {dir / "x.csv", "export path is a folder"},
        {dir / "missing/report.csv", "failed to write file: No such file or directory"},
    };
    for (const auto& c : refused) {
        auto answer = dispatcher.call_and_wait("write_text_file", {{"path", c.path}, {"contents", "a"}});
        ASSERT_FALSE(answer.ok()) << c.path;
        EXPECT_EQ(answer.error(), c.message) << c.path;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "report.csv.bak"));
    // A missing parent folder is reported, not created.
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

TEST_F(FileCommands, WriteTextFileReplacesWholeContentBytesAsGiven) {
    // The ending is accepted in upper case too.
    const std::string path = dir / "Report.CSV";
    testing::write_file(path, "a much longer old content");
    // The text starts with a byte order mark and has CRLF line ends, and both must survive. The
    // literal is split after \xBF because the a that follows would be read as another hex digit.
    // At 13 bytes it is shorter than the old content, so leftovers would show.
    const std::string text = "\xEF\xBB\xBF" "a,b\r\n1,2\r\n";
    auto answer = dispatcher.call_and_wait("write_text_file", {{"path", path}, {"contents", text}});
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_TRUE(answer->is_null());
    EXPECT_EQ(testing::read_file(path), text);
}

}  // namespace
}  // namespace lumora::host
