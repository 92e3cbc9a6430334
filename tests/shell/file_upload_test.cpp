/*
 * Runs FileUploads against an HTTP server in the same process and checks what arrives, what the
 * caller gets back and how an upload is stopped. The routes of the fixture store the request,
 * refuse it or stall in the middle of its body. Handlers run on the server's threads, so the
 * stored fields are shared under the mutex and the stop flag is atomic. An HTTP status, a network
 * failure and an abort are outcomes; an error result means that the upload was turned down before
 * sending.
 */
#include "shell/file_upload.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include <sys/stat.h>

#include "host/test_dir.hpp"
#include "shell/local_server.hpp"

namespace lumora::shell {
namespace {

using namespace std::chrono_literals;

class FileUploadTest : public ::testing::Test {
protected:
    // The routes are added before start(), which binds the port that url() later puts into the
    // addresses.
    void SetUp() override {
        server.server.Put("/store", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex);
            received = req.body;
            content_type = req.get_header_value("Content-Type");
            disposition = req.get_header_value("Content-Disposition");
            content_length = req.get_header_value("Content-Length");
            res.status = 200;
        });
        server.server.Put("/refuse", [](const httplib::Request&, httplib::Response& res) { res.status = 403; });
        // Takes the first piece of the body, then reads nothing more until the test ends.
        server.server.Put("/stall", [this](const httplib::Request&, httplib::Response& res,
                                           const httplib::ContentReader& reader) {
            // Keeps the handler inside the body read, so the client can send only until the
            // buffers between them are full and then makes no more progress. Returning false ends
            // the read once the flag is set.
            reader([this](const char*, std::size_t) {
                while (!released) std::this_thread::sleep_for(5ms);
                return false;
            });
            res.status = 200;
        });
        server.start();
    }
    // The server's destructor stops and joins its thread. A handler still waiting in /stall would
    // keep that join from finishing.
    void TearDown() override { released = true; }

    std::string write_file(const std::string& name, std::size_t size) {
        const std::string path = dir / name;
        std::string bytes(size, '\0');
        // The period of 251 shares no factor with power-of-two block sizes, so a lost or swapped
        // block shows up as wrong bytes. For example, offset 4096 holds 80, not 0.
        for (std::size_t i = 0; i < size; ++i) bytes[i] = char(i % 251);
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    FileUploadRequest request(const std::string& id, const std::string& path, const std::string& route) {
        return {id, path, server.url(route), {{"Content-Type", "application/pdf"}, {"Content-Disposition", "inline; filename=\"a.pdf\""}}, std::nullopt};
    }

    testing::TempDir dir;
    testing::LocalServer server;
    std::atomic<bool> released{false};
    std::mutex mutex;
    std::string received, content_type, disposition, content_length;
};

TEST_F(FileUploadTest, SendsTheFileWithItsHeadersAndAnswersTheStatus) {
    FileUploads uploads;
    // 5242883 bytes: three more than a whole number of MiB, so the file does not end on a block
    // boundary.
    const std::size_t size = 5 * 1024 * 1024 + 3;
    const std::string path = write_file("big.pdf", size);
    ASSERT_EQ(*upload_file_size(path), size);

    std::vector<FileUploadProgress> reports;
    auto outcome = uploads.put(request("u1", path, "/store"), [&](const FileUploadProgress& p) { reports.push_back(p); });
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(outcome->kind, FileUploadOutcome::Kind::Status);
    EXPECT_EQ(outcome->status, 200);
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(received.size(), size);
        // Samples the content instead of comparing all five million bytes. As 4099 % 251 is 83,
        // neighbouring samples expect different values.
        for (std::size_t i = 0; i < size; i += 4099) ASSERT_EQ(received[i], char(i % 251)) << i;
        EXPECT_EQ(content_length, std::to_string(size));
        EXPECT_EQ(content_type, "application/pdf");
        EXPECT_EQ(disposition, "inline; filename=\"a.pdf\"");
    }
    // The whole file is reported once it has gone out; every report moved on from the one before.
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().sent, size);
    for (std::size_t i = 0; i < reports.size(); ++i) {
        EXPECT_EQ(reports[i].total, size);
        if (i > 0) {
            EXPECT_GT(reports[i].sent, reports[i - 1].sent);
        }
    }

    // The same id again once the first has ended; a refusal is a status like any other; an address
    // where nobody listens is a network error.
    auto refused = uploads.put(request("u1", path, "/refuse"), nullptr);
    ASSERT_TRUE(refused) << refused.error();
    EXPECT_EQ(refused->status, 403);
    // Without headers, expected size or progress callback the request is still valid; only the
    // connection fails.
    auto nobody = uploads.put({"u2", path, "http://127.0.0.1:1/x", {}, std::nullopt}, nullptr);
    ASSERT_TRUE(nobody) << nobody.error();
    EXPECT_EQ(nobody->kind, FileUploadOutcome::Kind::NetworkError);
    EXPECT_FALSE(nobody->message.empty());
}

TEST_F(FileUploadTest, RefusesWhatItMustNotSend) {
    FileUploads uploads;
    const std::string file = write_file("a.pdf", 10);
    // Opening a FIFO for reading normally waits for a writer, and /dev/zero never ends. Both would
    // hold up the upload if the file type were not checked first.
    const std::string fifo = dir / "pipe.pdf";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Apart from the file: address, every case points at the working /store route, so a request
    // that slipped through would be stored and fail the last check. The final case expects 11
    // bytes from a file that has 10.
    const struct { FileUploadRequest request; const char* error; } cases[] = {
        {{"", file, server.url("/store"), {}, std::nullopt}, "needs an id"},
        {{"x", file, "file:///etc/passwd", {}, std::nullopt}, "only http and https"},
        {{"x", file, server.url("/store"), {{"X-A", "1\r\nX-Injected: 2"}}, std::nullopt}, "invalid header"},
        {{"x", file, server.url("/store"), {{"X-A: b", "1"}}, std::nullopt}, "invalid header"},
        {{"x", dir / "missing.pdf", server.url("/store"), {}, std::nullopt}, "failed to read "},
        {{"x", dir.path().string(), server.url("/store"), {}, std::nullopt}, "failed to read "},
        {{"x", fifo, server.url("/store"), {}, std::nullopt}, "not a regular file"},
        {{"x", "/dev/zero", server.url("/store"), {}, std::nullopt}, "not a regular file"},
        {{"x", file, server.url("/store"), {}, 11}, "its size changed from 11 to 10 bytes"},
    };
    for (const auto& c : cases) {
        auto outcome = uploads.put(c.request, nullptr);
        ASSERT_FALSE(outcome) << c.request.path << " " << c.request.url;
        EXPECT_NE(outcome.error().find(c.error), std::string::npos) << outcome.error();
    }
    // The size query is a separate way in, so it has to refuse these files without help from
    // put().
    for (const auto* path : {fifo.c_str(), "/dev/zero"}) {
        auto size = upload_file_size(path);
        ASSERT_FALSE(size) << path;
        EXPECT_NE(size.error().find("not a regular file"), std::string::npos) << size.error();
    }
    std::lock_guard lock(mutex);
    EXPECT_TRUE(received.empty());
}

TEST_F(FileUploadTest, CancelStopsARunningUploadOrOneNotStartedYet) {
    FileUploads uploads;
    // 32 MiB is meant to be more than the socket buffers hold, so the upload to /stall can't
    // finish while the handler reads nothing.
    const std::string path = write_file("big.pdf", 32 * 1024 * 1024);
    std::promise<void> moving;
    std::atomic<bool> first{true};
    std::vector<FileUploadProgress> reports;
    auto running = std::async(std::launch::async, [&] {
        return uploads.put(request("u1", path, "/stall"), [&](const FileUploadProgress& p) {
            reports.push_back(p);
            // A promise can be set only once and a second set_value throws, so the exchange lets
            // just the first report through.
            if (first.exchange(false)) moving.set_value();
        });
    });
    // Once a report has come in, u1 is surely running. Without this wait the second put with the
    // same id, or the cancel, could come before it.
    ASSERT_EQ(moving.get_future().wait_for(10s), std::future_status::ready);
    auto twice = uploads.put(request("u1", path, "/store"), nullptr);
    ASSERT_FALSE(twice);
    EXPECT_NE(twice.error().find("already running"), std::string::npos) << twice.error();

    const auto start = std::chrono::steady_clock::now();
    uploads.cancel("u1");
    // get() returns after the worker has finished, so its writes to the reports are complete and
    // the vector can be read below without a lock.
    auto outcome = running.get();
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(outcome->kind, FileUploadOutcome::Kind::Aborted);
    // The handler is still stalled at this point, so the quick end comes from the cancel and not
    // from an answer.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    // The stalled connection was not reported as moving.
    for (std::size_t i = 1; i < reports.size(); ++i) EXPECT_GT(reports[i].sent, reports[i - 1].sent);
    EXPECT_LT(reports.back().sent, reports.back().total);

    // A stop that arrives before its upload: the upload ends at once, nothing sent.
    uploads.cancel("early");
    auto early = uploads.put(request("early", path, "/store"), nullptr);
    ASSERT_TRUE(early) << early.error();
    EXPECT_EQ(early->kind, FileUploadOutcome::Kind::Aborted);
    std::lock_guard lock(mutex);
    // Two uploads named /store, the second u1 and the early one, and neither may have reached it.
    EXPECT_TRUE(received.empty());
}

}  // namespace
}  // namespace lumora::shell
