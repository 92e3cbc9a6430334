/*
 * Calls the shell's services by name with JSON arguments and checks the answers, the error texts
 * and the effects behind them. Every call goes through run, which looks the service up in the
 * table and runs it on the test's own thread; the flag for the main thread is therefore checked
 * only as a value. The platform is a test double that records links and dialogs. The store, the
 * HTTP client and the uploads do real work, on a temporary folder and a local server.
 */
#include "shell/shell_services.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "host/base64.hpp"
#include "host/event_recorder.hpp"
#include "host/test_dir.hpp"
#include "shell/local_server.hpp"
#include "shell/test_platform.hpp"

namespace lumora::shell {
namespace {

using nlohmann::json;

class ShellServicesTest : public ::testing::Test {
protected:
    // An unknown name becomes a failed answer that carries the name, so a misspelt service shows
    // up in the test's output and is not a call through a null pointer.
    host::Answer run(const std::string& name, const json& args) {
        const Service* service = table.find(name);
        if (!service) return fail("no service " + name);
        return service->run(args);
    }

    // The order of these members matters. They are built from top to bottom, and the services are
    // made from the parts above them and the table from the services. Destruction runs the other
    // way, so the table goes before the parts its services work with.
    testing::TempDir dir;
    testing::TestPlatform platform;
    testing::EventRecorder events;
    KeyValueStore store{dir / "store"};
    HttpClient http;
    FileUploads uploads;
    Updater updater{UpdaterConfig{}};
    ShellServices services{platform, events, store, http, uploads, updater};
    ServiceTable table = make_service_table(services);
};

TEST_F(ShellServicesTest, RegisteredInTheirOrder) {
    std::vector<std::string> names;
    for (const auto& s : table.all()) names.push_back(s.name);
    // The whole list is compared, so adding, removing or moving a service means changing this list
    // as well.
    EXPECT_EQ(names, (std::vector<std::string>{"link.open", "http.send", "http.read", "http.cancel",
                                               "http.uploadSize", "http.upload", "http.cancelUpload", "store.load",
                                               "store.get", "store.set", "store.delete", "store.save", "dialog.open",
                                               "dialog.save", "updater.check", "updater.install", "process.restart",
                                               "os.info", "app.info", "path.home", "path.appCache",
                                               "path.checkFolder", "file.writeExport"}));
    for (const auto& s : table.all()) {
        // rfind with position 0 can match only at the very start, which makes it a test for the
        // prefix. The two dialogs and the restart must be marked for the main thread, and no other
        // service may be.
        const bool main_only = s.name.rfind("dialog.", 0) == 0 || s.name == "process.restart";
        EXPECT_EQ(s.on_main, main_only) << s.name;
    }
}

TEST_F(ShellServicesTest, LinkOpenerHandsOnOnlyWebMailAndPhoneAddresses) {
    // The scheme in capitals counts as https, so case is ignored there. A path without a scheme,
    // an empty text and a scheme with a space in it get the same refusal as a scheme that is not
    // on the list.
    const struct { const char* url; bool opened; } cases[] = {
        {"https://example.org/help", true}, {"http://example.org", true},   {"HTTPS://EXAMPLE.ORG", true},
        {"mailto:exam@example.org", true},  {"tel:+911234567890", true},    {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},     {"lumora://app/index.html", false}, {"/relative/path", false},
        {"smb://server/share", false},      {"", false},                    {"ht tp://x", false},
    };
    for (const auto& c : cases) {
        // Cleared for each case, so the count below is the effect of this one call: 1 for an
        // accepted address and 0 for a refused one, which must not reach the platform at all.
        platform.opened.clear();
        auto answer = run("link.open", {{"url", c.url}});
        EXPECT_EQ(answer.ok(), c.opened) << c.url;
        EXPECT_EQ(platform.opened.size(), c.opened ? 1u : 0u) << c.url;
        if (!c.opened) {
            EXPECT_EQ(answer.error(), "only http, https, mailto and tel addresses can be opened");
        }
    }
    EXPECT_EQ(run("link.open", json::object()).error(), "invalid args `url` for service `link.open`: missing required key");
}

TEST_F(ShellServicesTest, StoreThroughTheServiceArguments) {
    ASSERT_TRUE(run("store.set", {{"file", "auth.json"}, {"key", "session_cookie"}, {"value", "sessionid=x"}}));
    ASSERT_TRUE(run("store.set", {{"file", "auth.json"}, {"key", "locked_user"}, {"value", {{"id", 3}}}}));
    ASSERT_TRUE(run("store.delete", {{"file", "auth.json"}, {"key", "locked_user"}}));
    EXPECT_EQ(*run("store.get", {{"file", "auth.json"}, {"key", "session_cookie"}}), "sessionid=x");
    // A key that is not in the store answers null and counts as success. Leaving out the key
    // argument, as further down, is an error.
    EXPECT_EQ(*run("store.get", {{"file", "auth.json"}, {"key", "missing"}}), nullptr);
    ASSERT_TRUE(run("store.save", {{"file", "auth.json"}}));
    // Read from the disk and not through the service, so it shows that the save wrote the object
    // as it was after the delete.
    EXPECT_EQ(json::parse(testing::read_file(dir / "store/auth.json")), (json{{"session_cookie", "sessionid=x"}}));
    EXPECT_EQ(*run("store.load", {{"file", "auth.json"}}), (json{{"session_cookie", "sessionid=x"}}));
    // The three failures differ in kind: a name the store refuses, an argument that is missing and
    // an argument of the wrong type. The last two name both the argument and the service.
    EXPECT_EQ(run("store.load", {{"file", "../auth.json"}}).error(), "invalid store file name: ../auth.json");
    EXPECT_EQ(run("store.get", {{"file", "auth.json"}}).error(), "invalid args `key` for service `store.get`: missing required key");
    EXPECT_EQ(run("store.save", {{"file", 3}}).error(), "invalid args `file` for service `store.save`: expected a string");
}

TEST_F(ShellServicesTest, DialogArgumentsReachThePlatform) {
    auto chosen = run("dialog.open", {{"title", "Pick the input folder"}, {"directory", true}});
    // The test platform gives its preset path whatever kind of dialog was asked for, so the
    // request it recorded is what tells whether the arguments were understood.
    EXPECT_EQ(*chosen, "/chosen/path.csv");
    EXPECT_EQ(platform.last_dialog.kind, FileDialogRequest::Kind::PickFolder);
    EXPECT_EQ(platform.last_dialog.title, "Pick the input folder");

    // In a braced list, nlohmann makes an object of pairs that each start with a string, and an
    // array of anything else. The extra braces around the filter therefore give an array with one
    // object in it.
    ASSERT_TRUE(run("dialog.save", {{"defaultPath", "/home/u/results.csv"},
                                    {"filters", {{{"name", "CSV"}, {"extensions", {"csv", "txt"}}}}}}));
    EXPECT_EQ(platform.last_dialog.kind, FileDialogRequest::Kind::SaveFile);
    EXPECT_EQ(platform.last_dialog.default_path, "/home/u/results.csv");
    ASSERT_EQ(platform.last_dialog.filters.size(), 1u);
    EXPECT_EQ(platform.last_dialog.filters[0].extensions, (std::vector<std::string>{"csv", "txt"}));

    platform.dialog_answer.clear();
    // Both calls must fail: in the first the filters are a text and not a list, in the second an
    // extension is a number.
    EXPECT_FALSE(run("dialog.open", {{"filters", "csv"}}));
    EXPECT_FALSE(run("dialog.open", {{"filters", {{{"name", "x"}, {"extensions", {1}}}}}}));
}

TEST_F(ShellServicesTest, HttpServiceCarriesBytesAsBase64) {
    testing::LocalServer server;
    // The route puts a NUL and the byte 0xff in front of what it received. 0xff is never valid in
    // UTF-8, so such a body can't travel as plain JSON text and has to be base64. The length 2 is
    // given because a NUL would otherwise end the literal.
    server.server.Put("/upload", [](const httplib::Request& req, httplib::Response& res) {
        res.set_header("Set-Cookie", "sessionid=abc; Path=/");
        res.set_content(std::string("\0\xff", 2) + req.body, "application/octet-stream");
    });
    server.start();
    // The method is written in lower case and must still reach the PUT route. The body has a NUL
    // in the middle, so its length of 9 is given as well.
    auto head = run("http.send", {{"method", "put"},
                                  {"url", server.url("/upload")},
                                  {"headers", json::array({json::array({"X-Trace", "1"})})},
                                  {"body", host::base64_encode(std::string("pdf\0bytes", 9))},
                                  {"timeoutMs", 5000}});
    ASSERT_TRUE(head) << head.error();
    EXPECT_EQ((*head)["status"], 200);
    bool cookie = false;
    // Headers come back as a list of name and value pairs, because a name such as Set-Cookie may
    // occur more than once and an object would keep only one of them.
    for (const auto& pair : (*head)["headers"]) cookie = cookie || (pair[0] == "set-cookie" && pair[1] == "sessionid=abc; Path=/");
    EXPECT_TRUE(cookie);
    std::string body;
    while (true) {
        auto chunk = run("http.read", {{"requestId", (*head)["requestId"]}});
        ASSERT_TRUE(chunk) << chunk.error();
        const auto bytes = host::base64_decode_strict((*chunk)["chunk"].get<std::string>());
        ASSERT_TRUE(bytes);
        body.append(bytes->begin(), bytes->end());
        // Tested after the bytes were added, since the last piece may carry some too.
        if ((*chunk)["done"] == true) break;
    }
    // 2 bytes from the route and the 9 that were sent make 11.
    EXPECT_EQ(body, std::string("\0\xff" "pdf\0bytes", 11));
    // Asked for the whole body, the answer carries it and the request is forgotten.
    auto whole = run("http.send", {{"method", "PUT"},
                                   {"url", server.url("/upload")},
                                   {"body", host::base64_encode(std::string("pdf", 3))},
                                   {"wholeBody", true}});
    ASSERT_TRUE(whole) << whole.error();
    EXPECT_EQ((*whole)["status"], 200);
    const auto whole_bytes = host::base64_decode_strict((*whole)["body"].get<std::string>());
    ASSERT_TRUE(whole_bytes);
    EXPECT_EQ(std::string(whole_bytes->begin(), whole_bytes->end()), std::string("\0\xff" "pdf", 5));
    // With the whole body in the answer there is nothing left to read, so the id is no longer
    // known, although the answer still names it.
    EXPECT_FALSE(run("http.read", {{"requestId", (*whole)["requestId"]}}));

    // Each case breaks one argument and keeps the others valid, so the argument named in the error
    // shows which check refused it.
    const struct { json args; const char* error; } bad[] = {
        {{{"method", "GET"}, {"url", server.url("/")}, {"body", "not base64!"}}, "invalid args `body`"},
        {{{"method", "GET"}, {"url", server.url("/")}, {"headers", json::array({json::array({"a"})})}}, "invalid args `headers`"},
        {{{"method", "GET"}, {"url", server.url("/")}, {"timeoutMs", -5}}, "invalid args `timeoutMs`"},
        {{{"url", server.url("/")}}, "invalid args `method`"},
        {{{"method", "GET"}, {"url", server.url("/")}, {"wholeBody", "yes"}}, "invalid args `wholeBody`"},
    };
    for (const auto& c : bad) {
        auto answer = run("http.send", c.args);
        ASSERT_FALSE(answer) << c.args;
        EXPECT_NE(answer.error().find(c.error), std::string::npos) << answer.error();
    }
    // An id given as text is refused and not converted. Cancelling an id that is not running
    // succeeds, so a caller need not know whether the transfer has already ended.
    EXPECT_FALSE(run("http.read", {{"requestId", "1"}}));
    EXPECT_TRUE(run("http.cancel", {{"requestId", 999}}));
}

TEST_F(ShellServicesTest, UploadServiceSendsAFileFromDiskAndReportsItsProgressAsEvents) {
    testing::LocalServer server;
    std::string received;
    server.server.Put("/storage", [&](const httplib::Request& req, httplib::Response& res) {
        // Written on a server thread without a lock. The test reads it only after the upload has
        // answered, and the server sends that answer after this handler has returned.
        received = req.body + " as " + req.get_header_value("Content-Type");
        res.status = 201;
    });
    server.start();
    const std::string path = dir / "s1.pdf";
    std::ofstream(path, std::ios::binary) << "%PDF-1.7 booklet";

    auto size = run("http.uploadSize", {{"path", path}});
    ASSERT_TRUE(size) << size.error();
    // "%PDF-1.7 booklet" is 8 + 1 + 7 = 16 characters; the same number is passed as the expected
    // size below and comes back in the progress event.
    EXPECT_EQ(*size, 16);
    auto answer = run("http.upload", {{"uploadId", "put-1"},
                                      {"path", path},
                                      {"size", 16},
                                      {"url", server.url("/storage")},
                                      {"headers", json::array({json::array({"Content-Type", "application/pdf"})})}});
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->dump(), R"({"kind":"status","status":201})");
    EXPECT_EQ(received, "%PDF-1.7 booklet as application/pdf");
    // The local variable hides the member of the same name, already within its own initialiser, so
    // the member has to be reached through this.
    const auto events = this->events.events();
    ASSERT_FALSE(events.empty());
    // Only the last event is compared, because the number of reports before it depends on how the
    // transfer went. The payload is compared as text, which also fixes the order of its keys.
    EXPECT_EQ(events.back().name, "http-upload-progress");
    EXPECT_EQ(events.back().payload.dump(), R"({"uploadId":"put-1","sent":16,"total":16})");

    // The size may be left out. A connection that fails is a successful answer with its own kind,
    // not an error of the service.
    auto nobody = run("http.upload", {{"uploadId", "put-2"}, {"path", path}, {"url", "http://127.0.0.1:1/"}});
    ASSERT_TRUE(nobody) << nobody.error();
    EXPECT_EQ((*nobody)["kind"], "network-error");
    // The cancel comes before the upload it names and is remembered, so the upload ends as aborted
    // though its file and route are both fine.
    run("http.cancelUpload", {{"uploadId", "put-3"}});
    EXPECT_EQ(run("http.upload", {{"uploadId", "put-3"}, {"path", path}, {"url", server.url("/storage")}})->dump(),
              R"({"kind":"aborted"})");

    // A missing file and a device are reported by what is wrong with the file. The other cases are
    // faults in the arguments and are reported with the argument's name.
    const struct { const char* name; json args; const char* error; } bad[] = {
        {"http.upload", {{"path", path}, {"url", server.url("/storage")}}, "invalid args `uploadId`"},
        {"http.upload", {{"uploadId", "x"}, {"url", server.url("/storage")}}, "invalid args `path`"},
        {"http.upload", {{"uploadId", "x"}, {"path", path}, {"url", server.url("/")}, {"headers", "a"}}, "invalid args `headers`"},
        {"http.upload", {{"uploadId", "x"}, {"path", dir / "none.pdf"}, {"url", server.url("/")}}, "failed to read "},
        {"http.upload", {{"uploadId", "x"}, {"path", path}, {"url", server.url("/")}, {"size", -1}}, "invalid args `size`"},
        {"http.uploadSize", {{"path", "/dev/zero"}}, "not a regular file"},
        {"http.cancelUpload", {{"uploadId", 7}}, "invalid args `uploadId`"},
    };
    for (const auto& c : bad) {
        auto failed = run(c.name, c.args);
        ASSERT_FALSE(failed) << c.args;
        EXPECT_NE(failed.error().find(c.error), std::string::npos) << failed.error();
    }
}

TEST_F(ShellServicesTest, MachineAndFolders) {
    const auto os = *run("os.info", json::object());
    EXPECT_EQ(os["platform"], "linux");
    EXPECT_FALSE(os["version"].get<std::string>().empty());
    // The test passes only on these two architectures; a build for another one needs its name
    // added here.
    EXPECT_TRUE(os["arch"] == "x86_64" || os["arch"] == "aarch64") << os;
    // Parsed again from its text, so the order in which the service put the keys does not matter.
    EXPECT_EQ(json::parse(run("app.info", json::object())->dump()),
              (json{{"name", "Lumora Desktop"}, {"version", "0.1.9"}, {"identifier", "com.quillon-desktop"}}));
    // Needs HOME in the test's environment, since getenv returns null without it.
    EXPECT_EQ(*run("path.home", json::object()), std::getenv("HOME"));
    ::setenv("XDG_CACHE_HOME", "/var/tmp/cache-test", 1);
    // An absolute cache folder from the environment is used as the base. A relative one is
    // ignored, as the XDG rules ask, and .cache in the home folder takes its place. The variable
    // is changed for the whole process and is removed again at the end.
    EXPECT_EQ(*run("path.appCache", json::object()), "/var/tmp/cache-test/com.quillon-desktop");
    ::setenv("XDG_CACHE_HOME", "relative/ignored", 1);
    EXPECT_EQ(*run("path.appCache", json::object()), std::string(std::getenv("HOME")) + "/.cache/com.quillon-desktop");
    ::unsetenv("XDG_CACHE_HOME");
}

TEST_F(ShellServicesTest, TypedFolderPathsAreCheckedWithAMessageForTheUser) {
    const std::string folder = dir / "scans";
    const std::string file = folder + "/sheet.pdf";
    std::filesystem::create_directories(folder);
    testing::write_file(file, "%PDF");
    // An empty answer marks a folder that passes; otherwise it is the exact text for the user. A
    // path that goes on below a plain file counts as a missing folder, while the file itself gets
    // a message of its own.
    const struct { std::string path; const char* need; std::string answer; } cases[] = {
        {folder, "readwrite", ""},
        {folder, "read", ""},
        {dir / "gone", "read", "No folder at " + (dir / "gone")},
        {file + "/inner", "read", "No folder at " + file + "/inner"},
        {file, "write", file + " is a file, not a folder"},
        {"scans", "read", "Type the full path of a folder"},
        {"", "read", "Type the full path of a folder"},
    };
    for (const auto& c : cases) {
        auto answer = run("path.checkFolder", {{"path", c.path}, {"need", c.need}});
        if (c.answer.empty()) {
            // Success answers with the path that was checked, not with an empty value.
            EXPECT_EQ(*answer, c.path);
        } else {
            EXPECT_EQ(answer.error(), c.answer) << c.path;
        }
    }
    EXPECT_EQ(run("path.checkFolder", {{"path", folder}, {"need", "all"}}).error(),
              "invalid args `need` for service `path.checkFolder`: expected \"read\", \"write\" or \"readwrite\"");
    // Permissions bind only an ordinary user (root passes them).
    if (::geteuid() != 0) {
        // Read and execute without write: the folder can still be listed and entered, so asking
        // for read passes while asking for readwrite fails.
        std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        EXPECT_EQ(run("path.checkFolder", {{"path", folder}, {"need", "readwrite"}}).error(),
                  "This folder can't be written to: Permission denied");
        EXPECT_TRUE(run("path.checkFolder", {{"path", folder}, {"need", "read"}}));
        // Given back so that the temporary folder can be cleared, as entries can't be removed from
        // a folder without write permission.
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    }
}

TEST_F(ShellServicesTest, WorkbookExportsAreWrittenOnlyAsXlsxAtAbsolutePaths) {
    // Bytes a text command could not carry: a zip archive's signature, a NUL and a high byte.
    const std::string bytes = std::string("PK\x03\x04\0\xff", 6);
    const std::string encoded = host::base64_encode(std::string_view(bytes));
    // The ending in capitals must be accepted, so the check ignores case.
    const std::string target = dir / "history.XLSX";
    // Longer than the six new bytes, so a write that did not cut the file short would leave part
    // of the old text behind them.
    testing::write_file(target, "an older export, replaced whole");
    ASSERT_TRUE(run("file.writeExport", {{"path", target}, {"base64", encoded}}));
    std::ifstream in(target, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);

    std::filesystem::create_directories(dir / "folder.xlsx");
    // Only the last ending counts, so .xlsx.bak is refused, and so is .xlsx alone, which has no
    // name in front of it. The folder passes the check of its name and is refused for what it is.
    const struct { std::string path; std::string base64; const char* error; } refused[] = {
        {"relative/history.xlsx", encoded, "export path must be absolute"},
        {dir / "history.csv", encoded, "workbook exports can only be written as .xlsx"},
        {dir / "history.xlsx.bak", encoded, "workbook exports can only be written as .xlsx"},
        {dir / ".xlsx", encoded, "workbook exports can only be written as .xlsx"},
        {dir / "folder.xlsx", encoded, "export path is a folder"},
        {dir / "bad.xlsx", "not base64!", "export contents are not valid base64"},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(run("file.writeExport", {{"path", c.path}, {"base64", c.base64}}).error(), c.error) << c.path;
    }
    // Contents that can't be decoded must not leave an empty or partial file behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "bad.xlsx"));
    // The parent folder does not exist and is not created. Only the start of the message is
    // compared, which leaves the reason after it open.
    EXPECT_EQ(run("file.writeExport", {{"path", dir / "gone/a.xlsx"}, {"base64", encoded}}).error().rfind("failed to write file: ", 0), 0u);
}

}  // namespace
}  // namespace lumora::shell
