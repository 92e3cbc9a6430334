#include "omr/align.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "omr/ascii_image.hpp"

namespace lumora::omr {
namespace {

// A page of `w` × `h` pixels with a filled 24-pixel square at each given centre.
Image page_with_marks(std::uint32_t w, std::uint32_t h, const std::vector<Point>& marks) {
    Image img(w, h, 1, 255);
    for (const auto& m : marks) testing::fill_square(img, m.x, m.y, 24);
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
    // fit, the smudge is left out, and the confidence is that of the four.
    Template t = corner_template(1000);
    t.fiducials.push_back({"mid", 500, 700, 40});
    const Image page = page_with_marks(1000, 1400, {{100, 100}, {900, 100}, {100, 1300}, {900, 1300}, {525, 710}});
    auto aligned = align_page(page, t);
    ASSERT_TRUE(aligned.ok()) << aligned.error();
    EXPECT_NEAR(aligned->fiducials[4].x_px, 524.5, 0.01);
    EXPECT_NEAR(aligned->confidence, 1, 1e-9);
    EXPECT_NEAR(aligned->transform.map_x(500, 700), 499.5, 1e-6);
}

TEST(Align, WithFourMarksAMislocatedOneLowersTheConfidence) {
    // Any three marks fit exactly, so with four marks nothing shows which one is wrong: every mark
    // goes into the fit and the residual lowers the confidence, whichever mark is off.
    for (std::size_t wrong = 0; wrong < 4; ++wrong) {
        const Template t = corner_template(1000);
        std::vector<Point> marks = {{100, 100}, {900, 100}, {100, 1300}, {900, 1300}};
        marks[wrong].x += 25;
        marks[wrong].y += 10;
        auto aligned = align_page(page_with_marks(1000, 1400, marks), t);
        ASSERT_TRUE(aligned.ok()) << aligned.error();
        EXPECT_NEAR(aligned->fiducials[wrong].x_px, marks[wrong].x - 0.5, 0.01);
        EXPECT_LT(aligned->confidence, 0.75) << "mark " << wrong;
    }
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
    const Image three = page_with_marks(1000, 1400, {{100, 100}, {900, 100}, {900, 1300}});
    EXPECT_EQ(align_page(three, corner_template(1000)).error(), "could not locate fiducial 'bl' (3 of 4 found)");
}

}  // namespace
}  // namespace lumora::omr
