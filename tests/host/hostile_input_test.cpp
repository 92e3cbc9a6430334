// What a hostile or broken argument can make the commands do: paths cut at a NUL, links followed
// on write, devices and FIFOs named as files, oversized inputs, and caches that only grow.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <iostream>
#include <thread>

#include "corpus.hpp"
#include "host/command_table.hpp"
#include "host/commands/blank_commands.hpp"
#include "host/dispatcher.hpp"
#include "host/test_dir.hpp"

namespace lumora::host {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// A command that would never end (a FIFO's open, /dev/zero's read) must not hang the test run.
Answer within_seconds(int seconds, const std::function<Answer()>& run, const std::string& what) {
    // The call runs on its own thread, and its result, or an exception it throws, comes back
    // through the future. The future must be taken before the move, because a moved-from task no
    // longer has a result to give.
    std::packaged_task<Answer()> task(run);
    auto answer = task.get_future();
    // Detached rather than joined, since a join would last as long as a stuck call does. The task
    // owns a copy of `run`, but whatever `run` captured by reference still belongs to the caller.
    std::thread(std::move(task)).detach();
    if (answer.wait_for(std::chrono::seconds(seconds)) != std::future_status::ready) {
        std::cerr << what << " did not end within " << seconds << " s\n";
        // _Exit ends the process without running destructors. Returning or throwing here would
        // unwind the caller's fixture while the detached thread is still using it.
        std::_Exit(1);
    }
    return answer.get();
}

// A value of the kind each argument type takes, valid enough to get past argument parsing.
json placeholder(ArgType type, const fs::path& dir) {
    // Path and text arguments share one string, and nothing here creates the file it names. The
    // template is a 100 by 100 page with no fiducials and no fields.
    switch (type) {
        case ArgType::Path:
        case ArgType::OptPath:
        case ArgType::Text:
        case ArgType::OptText: return (dir / "x.csv").string();
        case ArgType::Number:
        case ArgType::OptNumber:
        case ArgType::Count:
        case ArgType::OptCount: return 1;
        case ArgType::Bool:
        case ArgType::OptBool: return false;
        case ArgType::Template: return json{{"page_width", 100}, {"page_height", 100}, {"fiducials", json::array()},
                                            {"fields", json::array()}};
        case ArgType::OptBCopy:
        case ArgType::OptTextMap: return nullptr;
    }
    return nullptr;
}

class HostileInput : public ::testing::Test {
protected:
    // The members exist before this body runs, so the folder is there to point at. Both variables
    // are set before a test makes its first call, which keeps cache and data files inside the
    // test's own folder. The setting is process-wide, and the next fixture overwrites it.
    HostileInput() {
        ::setenv("XDG_CACHE_HOME", (dir.path() / "cache").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
    }
    Answer call(const std::string& name, const json& args) { return dispatcher.call_and_wait(name, args); }

    // The order matters: the dispatcher is built from `state` and `events`, so they come first.
    // Destruction runs in reverse, so the dispatcher goes before them and the folder goes last.
    testing::TempDir dir;
    ManagedState state;
    NullEventSink events;
    Dispatcher dispatcher{state, events};
};

// Walks the command table instead of a fixed list, so a command added there is covered without a
// change here. Each path argument gets a call of its own, in which it alone is broken.
TEST_F(HostileInput, EveryPathArgumentWithANulIsRefused) {
    const std::string cut = (dir.path() / "evil.sh").string();
    int checked = 0;
    for (const Command& command : command_table()) {
        for (const ArgSpec& param : command.args) {
            if (param.type != ArgType::Path && param.type != ArgType::OptPath) continue;
            json args = json::object();
            // The other arguments get usable values, so a missing or mistyped one cannot be the
            // reason for the refusal.
            for (const ArgSpec& other : command.args) args[other.key] = placeholder(other.type, dir.path());
            // The NUL is appended as a one-character string, because a literal such as "\0.txt"
            // would end at its first character. A C call given this path would see only the part
            // up to `evil.sh`.
            args[param.key] = cut + std::string(1, '\0') + ".txt";
            auto answer = call(command.name, args);
            ASSERT_FALSE(answer.ok()) << command.name << " " << param.key;
            EXPECT_EQ(answer.error(), "invalid args `" + std::string(param.key) + "` for command `" + command.name +
                                          "`: invalid value: path contains a NUL character");
            ++checked;
        }
    }
    EXPECT_GE(checked, 25);  // every command that names a file, folder or path segment
    // `cut` is the name a truncated path would have written to, so it must not have appeared.
    EXPECT_FALSE(fs::exists(cut));
}

TEST_F(HostileInput, AnExportReplacesALinkAtItsPathInsteadOfWritingThroughIt) {
    // The victim lies behind the link: a plain open for writing at `link` would follow it and
    // overwrite "precious".
    const std::string victim = dir / "victim.txt";
    const std::string link = dir / "export.csv";
    testing::write_file(victim, "precious");
    fs::create_symlink(victim, link);
    ASSERT_TRUE(call("write_text_file", {{"path", link}, {"contents", "a,b"}}).ok());
    EXPECT_EQ(testing::read_file(victim), "precious");
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(testing::read_file(link), "a,b");
    // Nothing else is left in the folder: the temporary file was renamed into place.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

TEST_F(HostileInput, DevicesFifosAndOversizedFilesAreRefusedAtOnce) {
    const std::string fifo = dir / "stuck.pdf";
    // Opening a FIFO for reading normally blocks until some process opens it for writing, and here
    // none does.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string huge = dir / "huge.pdf";
    testing::write_file(huge, "");
    // 128 << 20 is 134217728 bytes, so this file is 134217729 bytes long, one byte over 128 MiB.
    fs::resize_file(huge, (std::uintmax_t(128) << 20) + 1);  // sparse: no disk taken
    const struct { const char* command; const char* key; } readers[] = {
        {"scan_extract", "pdfPath"}, {"pdf_page_count", "pdfPath"}, {"get_page_preview", "pdfPath"},
        {"mask_queue_item", "pdfPath"}, {"read_json", "path"}, {"read_file_base64", "path"},
    };
    const struct { std::string path; std::string why; } files[] = {
        {"/dev/zero", "not a regular file"},
        {fifo, "not a regular file"},
        {huge, "larger than "},
    };
    for (const auto& reader : readers) {
        for (const auto& file : files) {
            // One argument object serves all six commands: it has the reader's own path key plus
            // the arguments that masking needs.
            json args = {{reader.key, file.path}, {"pagesToMask", 1}, {"totalSheets", nullptr}, {"bCopy", nullptr}};
            const std::string what = std::string(reader.command) + " on " + file.path;
            auto answer = within_seconds(10, [&] { return call(reader.command, args); }, what);
            ASSERT_FALSE(answer.ok()) << what;
            // The reason and the path are both looked for, so a refusal on other grounds, such as
            // a bad argument, does not pass.
            EXPECT_NE(answer.error().find(file.why), std::string::npos) << what << ": " << answer.error();
            EXPECT_NE(answer.error().find(file.path), std::string::npos) << what << ": " << answer.error();
        }
    }
}

TEST_F(HostileInput, BlankPagesAreBoundedAndAnEmptyOneIsStoredSafely) {
    // Four base64 characters carry three bytes. 33554432 / 3 * 4 gives 44739240 characters, which
    // decode to 33554430 bytes; the 8 more add 6, so the text decodes to 33554436 bytes, 4 over
    // the limit.
    const std::string oversized((std::size_t(32) << 20) / 3 * 4 + 8, 'A');
    auto refused = call("store_blank_page", {{"uuid", "big"}, {"base64Bytes", oversized}});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "blank page larger than 32 MiB");
    // The refused page must leave no entry behind under its uuid.
    EXPECT_TRUE(call("cached_blank_page", {{"uuid", "big"}})->is_null());

    auto empty = call("store_blank_page", {{"uuid", "empty"}, {"base64Bytes", ""}});
    ASSERT_TRUE(empty.ok()) << empty.error();
    EXPECT_EQ(fs::file_size(empty->get<std::string>()), 0u);

    // A FIFO named as a blank page is not opened: the decode goes on without a reference.
    const std::string fifo = dir / "blank.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto reference = within_seconds(10, [&]() -> Answer {
        // The null check is wrapped as a JSON boolean so that the call fits the Answer type
        // within_seconds expects; true means no reference was obtained.
        return nlohmann::ordered_json(obtain_blank_reference(state.blank_references, fifo, omr::Template{}) == nullptr);
    }, "a blank reference from a FIFO");
    EXPECT_EQ(*reference, nlohmann::ordered_json(true));
}

TEST_F(HostileInput, TemplatesBeyondThePageLimitsAreArgumentErrorsBeforeAnyWork) {
    synth::CorpusOptions options;
    options.count = 1;
    ASSERT_TRUE(synth::write_corpus(dir.path().string(), options).ok());
    const std::string pdf = dir / "sheet-0001.pdf";
    json tmpl = json::parse(testing::read_file(dir / "template.json"));
    // 4294967295 is the largest 32-bit unsigned value, so it fits the number type and is refused
    // by the limit of 100 columns alone.
    tmpl["fields"][0]["columns"] = 4294967295u;
    // Extraction comes first, as scan_align refuses a PDF without it. That leaves the template as
    // the only thing wrong with the calls below.
    ASSERT_TRUE(call("scan_extract", {{"pdfPath", pdf}}).ok());
    for (const char* command : {"scan_align", "scan_decode"}) {
        auto answer = within_seconds(10, [&] {
            return call(command, {{"pdfPath", pdf}, {"template", tmpl}, {"blankPath", nullptr}});
        }, command);
        ASSERT_FALSE(answer.ok()) << command;
        EXPECT_EQ(answer.error(), "invalid args `template` for command `" + std::string(command) +
                                      "`: field `roll`: 4294967295 columns, at most 100");
    }
}

// Sessions left behind (extracted, never decoded) and blanks of many formats stay bounded; the
// newest session still decodes as before.
TEST_F(HostileInput, TheCachesKeepOnlyTheMostRecentEntries) {
    synth::CorpusOptions options;
    options.count = 1;
    options.seed = 5;
    ASSERT_TRUE(synth::write_corpus(dir.path().string(), options).ok());
    const json tmpl = json::parse(testing::read_file(dir / "template.json"));
    std::vector<std::string> pdfs;
    // The copies differ only in path, yet each gets its own session. Three more than the limit are
    // opened, so the earliest ones have to make room.
    for (std::size_t i = 0; i < kMaxScanSessions + 3; ++i) {
        pdfs.push_back(dir / ("copy-" + std::to_string(i) + ".pdf"));
        fs::copy_file(dir / "sheet-0001.pdf", pdfs.back());
        ASSERT_TRUE(call("scan_extract", {{"pdfPath", pdfs.back()}}).ok());
    }
    EXPECT_EQ((*state.scan_sessions.lock())->size(), kMaxScanSessions);
    // A dropped session answers just like a PDF that was never extracted, so the caller can
    // recover by running scan_extract again.
    auto gone = call("scan_align", {{"pdfPath", pdfs.front()}, {"template", tmpl}});
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error(), "scan_extract must run before scan_align");
    ASSERT_TRUE(call("scan_align", {{"pdfPath", pdfs.back()}, {"template", tmpl}}).ok());
    auto decoded = call("scan_decode", {{"pdfPath", pdfs.back()}, {"template", tmpl}, {"blankPath", nullptr}});
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    const json expected = json::parse(testing::read_file(dir / "expected.json"))[0]["values"];
    // Without this count, the loop below would pass on an empty field list.
    ASSERT_EQ((*decoded)["fields"].size(), 3u);
    for (const auto& field : (*decoded)["fields"]) {
        EXPECT_EQ(field["value"], expected[field["field_id"].get<std::string>()]);
    }

    auto parsed = omr::parse_template(tmpl);
    ASSERT_TRUE(parsed.ok());
    // Each call must still return a reference, also past the limit: a full cache drops an entry
    // and does not refuse the new blank.
    for (std::size_t i = 0; i < kMaxBlankReferences + 2; ++i) {
        const std::string blank = dir / ("blank-" + std::to_string(i) + ".png");
        fs::copy_file(dir / "blank.png", blank);
        ASSERT_NE(obtain_blank_reference(state.blank_references, blank, *parsed), nullptr);
    }
    EXPECT_EQ((*state.blank_references.lock())->size(), kMaxBlankReferences);
}

}  // namespace
}  // namespace lumora::host
