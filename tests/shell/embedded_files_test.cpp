/*
 * Checks how a table of embedded UI files is searched, unpacked and served, and which content
 * security policy is taken from it. The table is either the one generated from the fixture folder,
 * which is compared with the files on disk, or a small array written out in the test. Entries keep
 * their bytes as brotli streams, so content is compared only after decompress_brotli, which
 * reports a bad stream as a failed result.
 */
#include "shell/embedded_files.hpp"

#include <gtest/gtest.h>

#include <brotli/encode.h>

#include "host/test_dir.hpp"

namespace lumora::embedded {
shell::EmbeddedTable fixture_ui();  // generated from tests/shell/fixture_ui
}

namespace lumora::shell {
namespace {

const std::string kFixtureDir = LUMORA_FIXTURE_UI_DIR;

TEST(EmbeddedFiles, TableHoldsEveryFileSortedWithItsTypeAndExactBytes) {
    const EmbeddedTable table = embedded::fixture_ui();
    ASSERT_EQ(table.size(), 3u);
    // Strictly less, so a duplicate path fails here as well as a wrong order.
    for (std::size_t i = 1; i < table.size(); ++i) EXPECT_LT(table[i - 1].path, table[i].path);
    const struct { const char* path; const char* type; } files[] = {
        {"/index.html", "text/html; charset=utf-8"},
        {"/assets/fixture.js", "text/javascript; charset=utf-8"},
        {"/assets/fixture.css", "text/css; charset=utf-8"},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.path);
        const EmbeddedFile* entry = find_embedded(table, f.path);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->content_type, f.type);
        const auto original = testing::read_file(kFixtureDir + f.path);
        // Holds only while each fixture file is large enough for brotli to shrink it. A tiny file
        // can grow: the one-byte text "x" further down takes 5 bytes.
        EXPECT_LT(entry->compressed.size(), original.size());
        EXPECT_EQ(decompress_brotli(entry->compressed), original);
    }
}

TEST(EmbeddedFiles, UnknownPathsFallBackToTheEntryPage) {
    const EmbeddedTable table = embedded::fixture_ui();
    // A folder without an index page of its own, a missing asset and a path in the wrong case all
    // end at the entry page; the last one shows that matching is case-sensitive.
    const struct { const char* request; const char* served; } cases[] = {
        {"/index.html", "/index.html"},
        {"/assets/fixture.js", "/assets/fixture.js"},
        {"/", "/index.html"},
        {"/login", "/index.html"},
        {"/scan/console/42", "/index.html"},
        {"/assets", "/index.html"},
        {"/assets/missing.js", "/index.html"},
        {"/ASSETS/FIXTURE.JS", "/index.html"},
    };
    for (const auto& c : cases) {
        auto served = serve_embedded(table, c.request);
        ASSERT_TRUE(served) << c.request;
        EXPECT_EQ(served->path, c.served) << c.request;
    }
}

TEST(EmbeddedFiles, FallbackTriesHtmlThenFolderIndexFirst) {
    // The brotli stream of "x" (from `printf x | brotli -q 0`).
    static const std::string x("\x0f\x00\x80\x78\x03", 5);
    ASSERT_EQ(decompress_brotli(x), "x");
    const EmbeddedFile files[] = {
        {"/about.html", "text/html", x},
        {"/docs/index.html", "text/html", x},
        {"/index.html", "text/html", x},
    };
    EXPECT_EQ(serve_embedded(files, "/about")->path, "/about.html");
    EXPECT_EQ(serve_embedded(files, "/docs")->path, "/docs/index.html");
    EXPECT_EQ(serve_embedded(files, "/other")->path, "/index.html");
    // An empty table has no entry page to fall back to, so the result is empty.
    EXPECT_FALSE(serve_embedded(EmbeddedTable{}, "/index.html"));
}

TEST(EmbeddedFiles, DamagedStreamsAreRefused) {
    const EmbeddedTable table = embedded::fixture_ui();
    const std::string good(find_embedded(table, "/index.html")->compressed);
    // Half a stream never reaches its end. Extra bytes after a complete stream are refused too,
    // although the part before them would decode.
    EXPECT_FALSE(decompress_brotli(good.substr(0, good.size() / 2)));
    EXPECT_FALSE(decompress_brotli(good + "trailing"));
    EXPECT_FALSE(decompress_brotli("\xff\xff\xff\xff"));
}

std::string brotli(const std::string& text) {
    // The size goes in as the capacity of the buffer and comes back as the number of bytes
    // written, so the buffer must have its full length before the call and is cut down afterwards.
    std::string out(BrotliEncoderMaxCompressedSize(text.size()) + 64, '\0');
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                                      reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                                      reinterpret_cast<std::uint8_t*>(out.data())));
    out.resize(size);
    return out;
}

TEST(EmbeddedFiles, ThePolicyIsTheUiBuildsOrTheStrictDefault) {
    EXPECT_EQ(content_security_policy_of(embedded::fixture_ui()), kDefaultPolicy);
    const std::string policy = "default-src 'self'; frame-src https://challenges.cloudflare.com";
    // One newline at the end is dropped. A newline inside the text, an empty text and a stream
    // that can't be decoded give the default instead.
    const struct { std::string stored; std::string expected; } cases[] = {
        {brotli(policy + "\n"), policy},
        {brotli(policy + "\nX-Injected: 1"), std::string(kDefaultPolicy)},  // never a second header line
        {brotli(""), std::string(kDefaultPolicy)},
        {"not brotli", std::string(kDefaultPolicy)},
    };
    for (const auto& c : cases) {
        const EmbeddedFile files[] = {{kPolicyFile, "text/plain; charset=utf-8", c.stored}};
        EXPECT_EQ(content_security_policy_of(EmbeddedTable(files)), c.expected);
    }
}

}  // namespace
}  // namespace lumora::shell
