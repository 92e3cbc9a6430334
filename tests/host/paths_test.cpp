/*
 * Checks two path helpers with tables of inputs and expected results: whether a path is absolute,
 * and what its extension is. The platform rules are passed as an argument, so both the POSIX and
 * the Windows columns are checked on whichever system runs the tests.
 */
#include "host/paths.hpp"

#include <gtest/gtest.h>

namespace lumora::host {
namespace {

TEST(AbsolutePaths, RuleTablesOfBothPlatforms) {
    const struct { const char* path; bool posix; bool windows; } cases[] = {
        {"/exports/a.csv", true, false},          // a root alone is not absolute on Windows
        {"C:/exports/a.csv", false, true},
        {"c:\\exports\\a.csv", false, true},
        {"C:a.csv", false, false},                 // a drive without a root
        {"//server/share/a.csv", true, true},
        {"\\\\server\\share\\a.csv", false, true},
        {"//server", true, false},                 // a share needs server and share names
        {"///share/a.csv", true, false},
        {"exports/a.csv", false, false},
        {"", false, false},
        {"~/a.csv", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_absolute_path(c.path, PathRules::Posix), c.posix) << c.path;
        EXPECT_EQ(is_absolute_path(c.path, PathRules::Windows), c.windows) << c.path;
    }
}

TEST(Extensions, LastComponentAfterItsLastDot) {
    // A null ext means the path has no extension, which differs from the empty one that "/out/a."
    // gives. A dot that starts the name, as in "/out/.csv", or one in a folder name does not
    // count.
    const struct { const char* path; const char* ext; } cases[] = {
        {"C:/out/Report.CSV", "CSV"}, {"/out/report.csv.bak", "bak"}, {"/out/.csv", nullptr},
        {"/out/report", nullptr},     {"/out.d/report", nullptr},     {"/out/..", nullptr},
        {"C:\\out\\a.txt", "txt"},    {"/out/a.", ""},
    };
    for (const auto& c : cases) {
        const auto ext = path_extension(c.path);
        if (c.ext) {
            ASSERT_TRUE(ext.has_value()) << c.path;
            EXPECT_EQ(*ext, c.ext) << c.path;
        } else {
            EXPECT_FALSE(ext.has_value()) << c.path;
        }
    }
}

}  // namespace
}  // namespace lumora::host
