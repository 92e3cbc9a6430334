#include "omr/align/align.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "omr/ascii_image.hpp"
#include "omr/sheet_fixture.hpp"

namespace lumora::omr {
namespace {

// A page of `w` × `h` pixels with a filled 24-pixel square at each given centre.
Image page_with_marks(std::uint32_t w, std::uint32_t h, const std::vector<Point>& marks) {
    Image img(w, h, 1, 255);
    for (const auto& m : marks) lumora::testing::fill_square(img, m.x, m.y, 24);
    return img;
}

Template corner_template(double page_width, std::size_t count = 4, double error_zone = 40) {
    Template t;
    t.page_width = page_width;
    t.page_height = page_width * 1.4;
    const Point corners[] = {{100, 100}, {page_width - 100, 100}, {100, page_width * 1.4 - 100},
                             {page_width - 100, page_width * 1.4 - 100}};
    const char* names[] = {"tl", "tr", "bl", "br"};
    for (std::size_t i = 0; i < count; ++i) t.fiducials.push_back({names[i], corners[i].x, corners[i].y, error_zone});
    return t;
}

TEST(AffineFit, ExactSingularAndTooFew) {
    // x' = 2x + 10, y' = 3y − 5.
    std::vector<Correspondence> pts = {{{0, 0}, {10, -5}}, {{10, 0}, {30, -5}}, {{0, 10}, {10, 25}}};
    auto fit = fit_affine(pts);
    ASSERT_TRUE(fit.ok());
    EXPECT_NEAR(fit->transform.a, 2, 1e-12);
    EXPECT_NEAR(fit->transform.c, 10, 1e-12);
    EXPECT_NEAR(fit->transform.e, 3, 1e-12);
    EXPECT_NEAR(fit->transform.f, -5, 1e-12);
    EXPECT_NEAR(fit->confidence, 1, 1e-12);

    // One point 10 pixels off among four: RMS = sqrt(...) > 0, confidence below 1.
    pts.push_back({{10, 10}, {40, 25}});
    fit = fit_affine(pts);
    ASSERT_TRUE(fit.ok());
    EXPECT_LT(fit->confidence, 0.9);

    auto collinear = fit_affine({{{0, 0}, {0, 0}}, {{1, 1}, {1, 1}}, {{2, 2}, {2, 2}}});
    ASSERT_FALSE(collinear.ok());
    EXPECT_EQ(collinear.error(), "singular system while solving affine transform");
    auto few = fit_affine({{{0, 0}, {0, 0}}, {{1, 1}, {1, 1}}});
    ASSERT_FALSE(few.ok());
    EXPECT_EQ(few.error(), "need at least 3 point correspondences");
}

TEST(Align, FindsMarksAtTheScaleOfThePage) {
    // Template designed on a 1200-wide preview, sheet scanned at 2/3 of that: s = 2/3.
    const Template t = corner_template(1200);
    const double s = 800.0 / 1200;
    std::vector<Point> marks;
    for (const auto& f : t.fiducials) marks.push_back({f.x * s + 7, f.y * s - 5});
    const Image page = page_with_marks(800, 1120, marks);
    auto aligned = align_page(page, t);
    ASSERT_TRUE(aligned.ok()) << aligned.error();
    EXPECT_NEAR(aligned->transform.a, s, 1e-3);
    EXPECT_NEAR(aligned->transform.c, 7, 1.5);  // squares land on whole pixels
    EXPECT_GT(aligned->confidence, 0.99);
    ASSERT_EQ(aligned->fiducials.size(), 4u);
    EXPECT_EQ(aligned->fiducials[3].id, "br");
}

TEST(Align, ThreeFiducialsFitExactly) {
    const Template t = corner_template(1000, 3);
    const Image page = page_with_marks(1000, 1400, {{100, 100}, {900, 100}, {100, 1300}});
    auto aligned = align_page(page, t);
    ASSERT_TRUE(aligned.ok()) << aligned.error();
    EXPECT_NEAR(aligned->confidence, 1, 1e-9);
}

TEST(Align, AMarkOnASmudgeIsLeftOutOfTheFitButStillReported) {
    // Five marks, the last one missing with a smudge 25 pixels from it: four marks agree on the
    // fit, the smudge is left out (and not listed as found), and the confidence is lowered.
    Template t = corner_template(1000);
    t.fiducials.push_back({"mid", 500, 700, 40});
    const Image page = page_with_marks(1000, 1400, {{100, 100}, {900, 100}, {100, 1300}, {900, 1300}, {525, 710}});
    auto aligned = align_page(page, t);
    ASSERT_TRUE(aligned.ok()) << aligned.error();
    ASSERT_EQ(aligned->fiducials.size(), 4u);
    EXPECT_EQ(aligned->fiducials[3].id, "br");
    EXPECT_EQ(aligned->dropped, std::vector<std::string>{"mid"});
    EXPECT_NEAR(aligned->confidence, 0.85, 1e-9);
    EXPECT_NEAR(aligned->transform.map_x(500, 700), 499.5, 1e-6);
}

TEST(Align, WithFourMarksAMislocatedOneIsLeftOut) {
    // Any three marks fit an affine map exactly, but only the three true ones fit it as a scanner
    // would (a rotation and scale); a triple with the wrong mark is sheared or stretched. The wrong
    // mark is left out of the fit and of the marks found, and the confidence is lowered, not zeroed.
    for (std::size_t wrong = 0; wrong < 4; ++wrong) {
        const Template t = corner_template(1000);
        std::vector<Point> marks = {{100, 100}, {900, 100}, {100, 1300}, {900, 1300}};
        marks[wrong].x += 25;
        marks[wrong].y += 10;
        auto aligned = align_page(page_with_marks(1000, 1400, marks), t);
        ASSERT_TRUE(aligned.ok()) << aligned.error();
        EXPECT_EQ(aligned->fiducials.size(), 3u);
        for (const auto& f : aligned->fiducials) EXPECT_NE(f.id, t.fiducials[wrong].id);
        EXPECT_EQ(aligned->dropped, std::vector<std::string>{t.fiducials[wrong].id}) << "mark " << wrong;
        EXPECT_NEAR(aligned->confidence, 0.85, 1e-9) << "mark " << wrong;
        EXPECT_NEAR(aligned->transform.a, 1, 1e-9) << "mark " << wrong;
    }
}

TEST(Align, OneLostCornerMarkOfFourLeavesThreeThatAgree) {
    // Each mark in turn cut off, or covered by a thumb and a box printed 60 pixels beside it: the
    // other three align the sheet; the printed bubbles confirm the fit, so its fields are trusted.
    const Template t = testing::small_sheet_template({testing::small_field("code", 3, 10, 220, 140)});
    for (std::size_t lost = 0; lost < 4; ++lost) {
        for (const bool box_beside : {false, true}) {
            testing::SheetDrawing d;
            d.left_out = {t.fiducials[lost].id};
            Image page = draw_small_sheet(t, d);
            const Fiducial& f = t.fiducials[lost];
            const double toward_centre = f.x < 200 ? 1 : -1;
            if (box_beside) lumora::testing::fill_square(page, f.x + toward_centre * 60, f.y, 24);
            auto aligned = align_page(page, t);
            ASSERT_TRUE(aligned.ok()) << aligned.error();
            EXPECT_EQ(aligned->dropped, std::vector<std::string>{f.id}) << lost << box_beside;
            EXPECT_EQ(aligned->fiducials.size(), 3u) << lost << box_beside;  // "3 of 4 found"
            EXPECT_NEAR(aligned->transform.a, 1, 1e-6) << lost << box_beside;
            EXPECT_NEAR(aligned->transform.map_x(f.x, f.y), f.x - 0.5, 0.01) << lost << box_beside;
            EXPECT_GE(aligned->confidence, 0.75) << lost << box_beside;
            EXPECT_LE(aligned->confidence, 0.85) << lost << box_beside;
        }
    }
    // Without printed bubbles to confirm it, an alignment on three of four marks is not trusted.
    testing::SheetDrawing bare;
    bare.left_out = {"top_left"};
    bare.print_bubbles = false;
    auto unconfirmed = align_page(draw_small_sheet(t, bare), t);
    ASSERT_TRUE(unconfirmed.ok()) << unconfirmed.error();
    EXPECT_LT(unconfirmed->confidence, 0.75);
}

TEST(Align, AMarkBesideAPrintedBoxIsStillFound) {
    // The sheet is fed 20 pixels off, and a printed box beside one mark lies nearer to where that
    // mark should be than the mark itself: the marks that agree win, nothing is left out.
    const Template t = corner_template(1000);
    std::vector<Point> marks = {{120, 100}, {920, 100}, {120, 1300}, {920, 1300}, {80, 1300}};
    auto aligned = align_page(page_with_marks(1000, 1400, marks), t);
    ASSERT_TRUE(aligned.ok()) << aligned.error();
    EXPECT_TRUE(aligned->dropped.empty());
    EXPECT_NEAR(aligned->fiducials[2].x_px, 119.5, 0.01);
    EXPECT_GT(aligned->confidence, 0.99);
}

TEST(Align, OutlinesThatHappenToFitAreNotTakenForTheMarks) {
    // The sheet is fed 130 pixels off its place; where the marks should be lie four printed square
    // outlines of a mark's size, in a rectangle as exact as the marks'. They fit a scan, but they
    // are outlines: the wider search finds the solid marks, and those win.
    const Template t = corner_template(1000);
    std::vector<Point> marks;
    for (const auto& f : t.fiducials) marks.push_back({f.x + 130, f.y + 120});
    Image page = page_with_marks(1300, 1700, marks);
    for (const auto& f : t.fiducials) {
        lumora::testing::fill_square(page, f.x, f.y, 24);
        lumora::testing::fill_square(page, f.x, f.y, 18, 255);
    }
    Template wide = t;
    wide.page_width = 1300;  // s = 1
    auto aligned = align_page(page, wide);
    ASSERT_TRUE(aligned.ok()) << aligned.error();
    EXPECT_NEAR(aligned->transform.c, 129.5, 1e-6);
    EXPECT_NEAR(aligned->transform.f, 119.5, 1e-6);
    EXPECT_TRUE(aligned->dropped.empty());
}

TEST(Align, SkewFitToPagePrintAndFeedStretch) {
    // Up to 10° of skew, the form printed at 90 % about the centre, 3 % of feed stretch: the marks
    // leave their search regions and are found by the wider search. The design page has a margin
    // of 40 units around the small sheet, so that turned corners stay on the scan.
    Template t = testing::small_sheet_template({testing::small_field("code", 3, 10, 260, 180)});
    t.page_width = 480;
    t.page_height = 640;
    for (auto& f : t.fiducials) {
        f.x += 40;
        f.y += 40;
    }
    struct Case {
        double degrees, print, stretch;
    } cases[] = {{10, 1, 1}, {-10, 1, 1}, {0, 0.9, 1}, {0, 1, 1.03}, {-7, 0.92, 1.03}};
    for (const Case& c : cases) {
        const double a = c.degrees * 3.141592653589793 / 180, k = c.print;
        Affine m{k * std::cos(a), -k * std::sin(a), 0, k * c.stretch * std::sin(a), k * c.stretch * std::cos(a), 0};
        m.c = 240 - m.map_x(240, 320);  // about the page centre
        m.f = 320 - m.map_y(240, 320);
        testing::SheetDrawing d;
        d.transform = m;
        d.width = 480;
        d.height = 640;
        auto aligned = align_page(draw_small_sheet(t, d), t);
        ASSERT_TRUE(aligned.ok()) << aligned.error() << " " << c.degrees;
        EXPECT_TRUE(aligned->dropped.empty()) << c.degrees;
        EXPECT_GT(aligned->confidence, 0.9) << c.degrees;
        EXPECT_NEAR(aligned->transform.map_x(400, 560), m.map_x(400, 560) - 0.5, 1) << c.degrees;
        EXPECT_NEAR(aligned->transform.map_y(400, 560), m.map_y(400, 560) - 0.5, 1) << c.degrees;
    }
}

TEST(Align, SmallMarksOnACoarseScan) {
    // Designed on a 300 dpi preview, scanned at 100 dpi: the marks are 12 pixels, under the 15 of
    // the template's own resolution, and a printed frame of 18 pixels lies beside each one. The
    // marker test scales with the page, so the marks are found and the frames are not taken.
    Template t = corner_template(2400, 4, 90);
    const double s = 800.0 / 2400;
    Image page(800, 1120, 1, 255);
    for (const auto& f : t.fiducials) {
        lumora::testing::fill_square(page, f.x * s, f.y * s, 12);
        // An 18-pixel frame 20 pixels nearer the page centre, 2 pixels thick.
        const double fx = f.x * s + (f.x < 1200 ? 20 : -20), fy = f.y * s + (f.y < 1600 ? 20 : -20);
        lumora::testing::fill_square(page, fx, fy, 18);
        lumora::testing::fill_square(page, fx, fy, 14, 255);
    }
    auto aligned = align_page(page, t);
    ASSERT_TRUE(aligned.ok()) << aligned.error();
    EXPECT_TRUE(aligned->dropped.empty());
    EXPECT_NEAR(aligned->fiducials[0].x_px, 100 * s, 1);
    EXPECT_NEAR(aligned->transform.a, s, 1e-3);
}

TEST(Align, ASheetOnABlackBackingIsAlignedOnTheSheet) {
    // A sheet turned 2° on a black backing that reaches into the mark's search regions: a filled
    // piece of backing in a window's corner is never taken for a mark.
    const Template t = testing::small_sheet_template({testing::small_field("code", 3, 10, 220, 140)});
    const double a = 2 * 3.141592653589793 / 180;
    Affine m{std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a), 0};
    m.c = 230 - m.map_x(200, 280);
    m.f = 310 - m.map_y(200, 280);
    testing::SheetDrawing d;
    d.transform = m;
    d.width = 460;
    d.height = 620;
    Image page = draw_small_sheet(t, d);
    // Backing: everything off the turned sheet is near black.
    for (std::uint32_t y = 0; y < page.height; ++y) {
        for (std::uint32_t x = 0; x < page.width; ++x) {
            // Back to template units through the inverse rotation.
            const double dx = x - m.c, dy = y - m.f;
            const double u = std::cos(a) * dx + std::sin(a) * dy, v = -std::sin(a) * dx + std::cos(a) * dy;
            if (u < 5 || v < 5 || u > 395 || v > 555) page.at(x, y) = 15;
        }
    }
    auto aligned = align_page(page, t);
    ASSERT_TRUE(aligned.ok()) << aligned.error();
    EXPECT_TRUE(aligned->dropped.empty());
    EXPECT_GT(aligned->confidence, 0.9);
    EXPECT_NEAR(aligned->transform.map_x(40, 40), m.map_x(40, 40) - 0.5, 1);
    EXPECT_NEAR(aligned->transform.map_y(40, 40), m.map_y(40, 40) - 0.5, 1);
}

TEST(Align, ASheetLyingSmallOnADarkTableIsRefused) {
    // A phone photo: the sheet fills 60 % of the picture, the rest is a dark, grainy table with
    // light specks. Nothing there fits the template as a scan would, so the sheet is refused
    // rather than fitted to the table's blobs.
    const Template t = testing::small_sheet_template({testing::small_field("code", 3, 10, 220, 140)});
    testing::SheetDrawing d;
    d.transform = Affine{0.6, 0, 80, 0, 0.6, 112};
    Image page = draw_small_sheet(t, d);
    std::uint32_t seed = 7;
    for (std::uint32_t y = 0; y < page.height; ++y) {
        for (std::uint32_t x = 0; x < page.width; ++x) {
            const double u = (x - 80) / 0.6, v = (y - 112) / 0.6;
            if (u >= 0 && v >= 0 && u < 400 && v < 560) continue;
            seed = seed * 1103515245 + 12345;
            page.at(x, y) = (seed >> 16) % 97 == 0 ? 230 : std::uint8_t(20 + (seed >> 16) % 30);
        }
    }
    auto aligned = align_page(page, t);
    EXPECT_FALSE(aligned.ok());
}

TEST(Align, ASheetFedFarOffItsPlaceIsFoundByShiftConsensus) {
    const Template t = corner_template(1000);  // search radius max(40, 60) = 60
    std::vector<Point> marks;
    for (const auto& f : t.fiducials) marks.push_back({f.x + 150, f.y + 120});
    const Image page = page_with_marks(1300, 1700, marks);
    // The page is wider than the template, so s = 1.3: shift the marks by design as 150, 120 pixels.
    Template wide = t;
    wide.page_width = 1300;
    auto aligned = align_page(page, wide);
    ASSERT_TRUE(aligned.ok()) << aligned.error();
    EXPECT_NEAR(aligned->transform.c, 149.5, 1e-6);
    EXPECT_NEAR(aligned->transform.f, 119.5, 1e-6);
    EXPECT_GT(aligned->confidence, 0.99);
}

TEST(Align, FailuresNameTheirCause) {
    auto two = align_page(Image(100, 100, 1, 255), corner_template(1000, 2));
    ASSERT_FALSE(two.ok());
    EXPECT_EQ(two.error(), "template needs at least 3 fiducials to align");
    // Only the first two marks are printed: the third is the first one missing.
    const Image page = page_with_marks(1000, 1400, {{100, 100}, {900, 100}});
    auto missing = align_page(page, corner_template(1000));
    ASSERT_FALSE(missing.ok());
    // The error counts the marks found, the ones after the missing one included.
    EXPECT_EQ(missing.error(), "could not locate fiducial 'bl' (2 of 4 found)");
    // Three marks align the sheet; three that no scan could have made (one far off its corner) do not.
    const Image three = page_with_marks(1000, 1400, {{100, 100}, {900, 100}, {900, 1300}});
    EXPECT_TRUE(align_page(three, corner_template(1000)).ok());
    const Image sheared = page_with_marks(1000, 1400, {{100, 100}, {900, 100}, {760, 1300}});
    EXPECT_EQ(align_page(sheared, corner_template(1000, 4, 150)).error(), "could not locate fiducial 'bl' (3 of 4 found)");
}

}  // namespace
}  // namespace lumora::omr
