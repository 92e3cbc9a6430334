// Naming rules of the scan folders: path-safe form, file stems and extensions, item stems and the
// single-folder-name check that keeps callers inside the output tree.
#include "base/utf8.hpp"
#include "host/scan_folders.hpp"

#include <gtest/gtest.h>

namespace lumora::host {
namespace {

TEST(ScanFolderNames, PathSafeForm) {
    // Letters, digits, hyphens and underscores stay, and other characters become one underscore
    // each. The form can't be reversed: "CS 101/A" and "CS_101_A" give the same name. An empty
    // text becomes "window", so that no path segment is empty.
    const struct { const char* text; const char* safe; } cases[] = {
        {"", "window"},
        {"CS 101/A", "CS_101_A"},
        {"2025-01-31T09:05:07.123Z", "2025-01-31T09_05_07_123Z"},
        {"a_b.c:d\\e", "a_b_c_d_e"},
        {"caf\xC3\xA9", "caf_"},                   // two bytes, one character
        {"\xE6\x97\xA5\xE6\x9C\xAC-1", "__-1"},     // two three-byte characters
        {"\xF0\x9F\x93\x84", "_"},                  // a four-byte character
        {"..", "__"},
        {"MidTerm-2025", "MidTerm-2025"},
    };
    for (const auto& c : cases) EXPECT_EQ(path_safe(c.text), c.safe) << c.text;
    EXPECT_EQ(item_stem("sheet", "2025-01-31T09:05:07.123Z"), "sheet_2025-01-31T09_05_07_123Z");
    // The time goes through the same form, so an empty one also becomes "window".
    EXPECT_EQ(item_stem("sheet", ""), "sheet_window");
    // Long names keep the item's longest file name (stem + "_masked.pdf") within 255 bytes.
    const std::string time = "2025-01-31T09:05:07.123Z";
    const std::string ascii200(200, 'a');
    // 200 + 1 + 24 + 11 = 236 bytes with the longest ending, so nothing is cut.
    EXPECT_EQ(item_stem(ascii200, time), ascii200 + "_2025-01-31T09_05_07_123Z");
    std::string cyrillic;  // 125 characters, 250 bytes: the longest name a watch folder can hold
    for (int i = 0; i < 125; ++i) cyrillic += "\xD1\x8F";
    const std::string long_stem = item_stem(cyrillic, time);
    // The ending takes 11 bytes, the time 24 and the underscore 1, which leaves 255 - 36 = 219 for
    // the name. These characters have two bytes each, so 219 would split the 110th. The cut goes
    // back to 109 characters, or 218 bytes.
    EXPECT_EQ(long_stem.size() + std::string("_masked.pdf").size(), 254u);  // 219 bytes cut to 218: whole characters
    EXPECT_EQ(long_stem, cyrillic.substr(0, 218) + "_2025-01-31T09_05_07_123Z");
    EXPECT_TRUE(is_valid_utf8(long_stem));
}

TEST(ScanFolderNames, FileNamesStemsAndExtensions) {
    // The last dot splits the name, unless it is the first character. A null extension means there
    // is none, while "e." has one that is empty; the two must stay distinct. The PDF check ignores
    // case, but the extension is returned as written.
    const struct { const char* name; const char* stem; const char* ext; bool pdf; } cases[] = {
        {"sheet.pdf", "sheet", "pdf", true},
        {"a.PDF", "a", "PDF", true},
        {"b.pDf", "b", "pDf", true},
        {"scan.2025.pdf", "scan.2025", "pdf", true},
        {".pdf", ".pdf", nullptr, false},
        {"..", "..", nullptr, false},
        {"c.txt", "c", "txt", false},
        {"d.pdfx", "d", "pdfx", false},
        {"pdf", "pdf", nullptr, false},
        {"e.", "e", "", false},
        {".hidden.pdf", ".hidden", "pdf", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(stem_of_name(c.name), c.stem) << c.name;
        EXPECT_EQ(extension_of_name(c.name), c.ext ? std::optional<std::string>(c.ext) : std::nullopt) << c.name;
        EXPECT_EQ(has_pdf_extension(c.name), c.pdf) << c.name;
    }
}

TEST(ScanFolderNames, FileNameOfAPath) {
    // Trailing slashes and "." segments are skipped before the last name is taken. A path ending
    // in ".." has no file name.
    const struct { const char* path; const char* name; } cases[] = {
        {"/in/sheet.pdf", "sheet.pdf"},
        {"/in/sheet.pdf/", "sheet.pdf"},
        {"/in//sheet.pdf/.", "sheet.pdf"},
        {"sheet.pdf", "sheet.pdf"},
        {"./sheet.pdf", "sheet.pdf"},
        {"/", nullptr},
        {"", nullptr},
        {".", nullptr},
        {"/in/..", nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(file_name_of(c.path), c.name ? std::optional<std::string>(c.name) : std::nullopt) << c.path;
    }
}

TEST(ScanFolderNames, SingleFolderNamesOnly) {
    // Backslashes are refused as well as slashes. Names that merely contain dots, such as "..a"
    // below, cannot climb out of a folder and are accepted.
    for (const char* refused : {"", ".", "..", "/", "/etc", "a/b", "../pending", "a\\b", "..\\x", "x/"}) {
        auto checked = check_single_folder_name(refused, "stem");
        ASSERT_FALSE(checked.ok()) << refused;
        // The message carries the label passed in and the refused name in quotes.
        EXPECT_EQ(checked.error().rfind(std::string("invalid stem \"") + refused + "\": ", 0), 0u) << checked.error();
    }
    for (const char* accepted : {"sheet_2025-01-31T09_05_07_123Z", "..a", "a..b", ".hidden", "pending", "x y"}) {
        EXPECT_TRUE(check_single_folder_name(accepted, "folder").ok()) << accepted;
    }
}

TEST(ScanFolderNames, StageFolderJoinsPathSafeSegments) {
    // The empty last segment becomes "window", so the path keeps its depth.
    EXPECT_EQ(stage_folder("/out", "queue", "CS 101/A", "").string(), "/out/queue/CS_101_A/window");
    EXPECT_EQ(stage_folder("/out/", "pending", "W", "F").string(), "/out/pending/W/F");
}

// Short names that do not fit in a file name are shortened the same way every time; every name that
// fits keeps its folder, so trees made before keep working.
TEST(ScanFolderNames, LongShortNamesAreShortenedToFitAFileName) {
    const std::string fits(255, 'a');
    EXPECT_EQ(path_segment(fits), fits);
    EXPECT_EQ(path_segment("OMR.v2"), "OMR_v2");
    const std::string long_name = std::string(300, 'F');
    const std::string segment = path_segment(long_name);
    EXPECT_EQ(segment.size(), 117u);
    EXPECT_EQ(segment.substr(0, 101), std::string(100, 'F') + "-");
    EXPECT_EQ(segment.find_first_not_of("0123456789abcdef", 101), std::string::npos);
    EXPECT_EQ(path_segment(long_name), segment);
    EXPECT_NE(path_segment(long_name + "G"), segment);                  // same start, another name
    EXPECT_EQ(path_segment(std::string(300, '/')).substr(0, 100), std::string(100, '_'));  // path-safe first
    EXPECT_EQ(stage_folder("/out", "queue", long_name, "F").string(), "/out/queue/" + segment + "/F");
}

}  // namespace
}  // namespace lumora::host
