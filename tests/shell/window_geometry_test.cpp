/*
 * Checks how a remembered window place is read from JSON, written back and fitted to the screens
 * of the current start. Both tests compare geometries through geometry_to_json, so a position that
 * was dropped must also be absent from the JSON.
 */
#include "shell/window_geometry.hpp"

#include <gtest/gtest.h>

namespace lumora::shell {
namespace {

using nlohmann::json;

TEST(WindowGeometry, StoredEntriesReadBackAndNonsenseIsRefused) {
    const auto read = geometry_from_json(json{{"width", 1100}, {"height", 760}, {"x", -20}, {"y", 30}, {"maximized", true}});
    ASSERT_TRUE(read);
    EXPECT_EQ(read->width, 1100);
    EXPECT_EQ(read->height, 760);
    EXPECT_EQ(read->x, -20);
    EXPECT_EQ(read->y, 30);
    EXPECT_TRUE(read->maximized);
    EXPECT_EQ(geometry_to_json(*read), (json{{"width", 1100}, {"height", 760}, {"x", -20}, {"y", 30}, {"maximized", true}}));

    // A position comes in pairs; a half one is dropped, the size kept.
    const auto half = geometry_from_json(json{{"width", 900}, {"height", 700}, {"x", 5}});
    ASSERT_TRUE(half);
    EXPECT_FALSE(half->x);
    // Writing back leaves x and y out altogether and spells out maximized as false, though the
    // entry read had no such key.
    EXPECT_EQ(geometry_to_json(*half), (json{{"width", 900}, {"height", 700}, {"maximized", false}}));

    // Wrong container, missing size, text for a number, zero, negative, and 1e300, which is a
    // valid JSON number but far beyond an int.
    for (const json& bad : {json::array(), json::object(), json{{"width", "900"}, {"height", 700}},
                            json{{"width", 0}, {"height", 700}}, json{{"width", 900}, {"height", -1}},
                            json{{"width", 1e300}, {"height", 700}}}) {
        EXPECT_FALSE(geometry_from_json(bad)) << bad.dump();
    }
}

TEST(WindowGeometry, FittedToTheScreensOfThisStart) {
    // Side by side the screens span x 0 to 3200, so a window stored at 3500 lies on neither. At y
    // -600 a 700 high window still reaches down to 100, yet its title bar cannot be grabbed. At x
    // -900 a 1000 wide one keeps 100 columns in view.
    const std::vector<ScreenArea> two_screens{{0, 0, 1920, 1050}, {1920, 0, 1280, 1024}};
    struct Case {
        const char* what;
        WindowGeometry stored;
        WindowGeometry fitted;
    } cases[] = {
        {"on the second screen: kept", {1000, 700, 2000, 100, false}, {1000, 700, 2000, 100, false}},
        {"larger than any screen: shrunk", {5000, 3000, 10, 10, false}, {1920, 1050, 10, 10, false}},
        {"too small to use: grown", {50, 20, std::nullopt, std::nullopt, false}, {kMinWindowWidth, kMinWindowHeight, std::nullopt, std::nullopt, false}},
        {"on a screen that is gone: placed by the desktop", {1000, 700, 3500, 100, true}, {1000, 700, std::nullopt, std::nullopt, true}},
        {"title bar above the screens: placed by the desktop", {1000, 700, 100, -600, false}, {1000, 700, std::nullopt, std::nullopt, false}},
        {"mostly off the left edge, title still reachable", {1000, 700, -900, 200, false}, {1000, 700, -900, 200, false}},
    };
    for (const auto& c : cases) {
        const auto fitted = fit_to_screens(c.stored, two_screens);
        EXPECT_EQ(geometry_to_json(fitted), geometry_to_json(c.fitted)) << c.what;
    }
    // No screen known (no display information): the size stays within the minimum only.
    EXPECT_EQ(fit_to_screens({3000, 2000, 7, 8, false}, {}).width, 3000);
    // With no screen to check against, the stored position is dropped and not trusted.
    EXPECT_FALSE(fit_to_screens({3000, 2000, 7, 8, false}, {}).x);
}

}  // namespace
}  // namespace lumora::shell
