/*
 * Runs the masking functions on generated PDF booklets and judges the saved copies in two ways: by
 * rendering pages to grey pixels and by reading the PDF objects back. The fixture writes a source
 * into a temporary folder, mask_queue_item or write_masked_pdf makes the copy, and
 * expect_whole_masked, expect_band or plan_in_file inspect it. The fixture also keeps the latest
 * booklet's picture bytes and can list unexpected files, which shows whether private content or
 * temporary files were left behind. Rendered pages are numbered from 1, while qpdf's page lists
 * start at 0.
 */
#include "omr/mask/masked_copy.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "host/test_dir.hpp"
#include "omr/mask/mask_pdf.hpp"
#include "omr/mask/mask_plan.hpp"
#include "omr/pdf_fixture.hpp"
#include "omr/pdf_render.hpp"

namespace lumora::omr {
namespace {

namespace fs = std::filesystem;
using testing::BookletSpec;
using testing::GreyPage;
using testing::render_page;

// Returns the optional type the masking calls take, so `b_copy(...)` and `std::nullopt` fit the
// same argument. The last value is the step between banded pages: 2 puts a band on every second
// page from the start of the banded range.
std::optional<BCopyMaskConfig> b_copy(double fraction, MaskPosition position, std::uint32_t pages_per_b_copy) {
    return BCopyMaskConfig{fraction, position, pages_per_b_copy};
}

// A whole-masked page: white everywhere except the "MASKED" text around the centre, whose dark
// pixels run along a line rising 35 degrees to the right.
void expect_whole_masked(const GreyPage& page, const std::string& what) {
    // Running sums of the dark pixels' count, coordinates and products. The centre and slope of
    // the text are worked out from them after the loop, so no pixel list is needed.
    double n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    int outside = 0;
    for (int y = 0; y < page.height; ++y) {
        for (int x = 0; x < page.width; ++x) {
            const auto v = page.at(x, y);
            const bool central = x > page.width * 0.15 && x < page.width * 0.85 && y > page.height * 0.3 &&
                                 y < page.height * 0.7;
            // Even a faint grey counts as a mark outside the centre, while the slope below uses
            // just the pixels darker than 128.
            if (!central && v != 255) ++outside;
            if (v >= 128) continue;
            const double fx = x, fy = page.height - 1 - y;  // y upwards, as on the PDF page
            n += 1, sx += fx, sy += fy, sxx += fx * fx, syy += fy * fy, sxy += fx * fy;
        }
    }
    EXPECT_EQ(outside, 0) << what << ": marks away from the watermark";
    const double area = double(page.width) * page.height;
    // This must stop the helper, because the means below divide by n. On a 600 by 800 page the
    // text needs more than 2400 dark pixels and fewer than 72000. An ASSERT returns from this
    // function alone, so the calling test goes on.
    ASSERT_GT(n, area * 0.005) << what << ": no watermark text";
    EXPECT_LT(n, area * 0.15) << what << ": too much ink for a watermark";
    const double cx = sx / n, cy = sy / n;
    // Variances and covariance, each as the mean of the products minus the product of the means.
    const double vxx = sxx / n - cx * cx, vyy = syy / n - cy * cy, vxy = sxy / n - cx * cy;
    // Direction of the longest spread of the dark pixels, in degrees. Pixels along a 45 degree
    // line have vxx equal to vyy and a positive vxy, so atan2 gives 90 degrees and half of that is
    // 45.
    const double angle = 0.5 * std::atan2(2 * vxy, vxx - vyy) * 180 / M_PI;
    EXPECT_NEAR(angle, 35, 6) << what;
    EXPECT_NEAR(cx, page.width / 2.0, page.width * 0.1) << what;
    EXPECT_NEAR(cy, page.height / 2.0, page.height * 0.1) << what;
}

// Largest change in grey level, on the 0 to 255 scale, that still counts as unchanged beside a
// band: a difference of 16 passes and 17 is counted.
constexpr int jpeg_edge_noise = 16;

// A band page: the rows of the band are white (apart from the watermark near the middle, when
// `watermark`), the other rows are as they were.
void expect_band(const GreyPage& masked, const GreyPage& original, double fraction, MaskPosition position,
                 bool watermark, const std::string& what) {
    ASSERT_EQ(masked.width, original.width);
    ASSERT_EQ(masked.height, original.height);
    // Clamping makes a fraction of 1.5 cover every row and -0.5 cover none, which is the result
    // the masked copy has to show for such settings.
    const double band_rows = std::clamp(fraction, 0.0, 1.0) * masked.height;
    int band_marks = 0, edge_marks = 0, changed_outside = 0;
    for (int row = 0; row < masked.height; ++row) {
        // Distance of the row from the band's edge of the page.
        const int from_edge = position == MaskPosition::Top ? row : masked.height - 1 - row;
        for (int x = 0; x < masked.width; ++x) {
            const auto v = masked.at(x, row);
            // Rows within 2 of the band's edge are not judged, since the edge may fall inside a
            // pixel row. With 842 rows and a fraction of 0.25 the band is 210.5 rows high: rows 0
            // to 208 must be band, rows 213 onwards must match the original.
            if (from_edge < band_rows - 2) {
                // The watermark sits near the middle, so the outer fifths of the band must be pure
                // white even when a watermark is expected. A picture showing through the band
                // would be caught there.
                const bool edge_column = x < masked.width * 0.2 || x > masked.width * 0.8;
                if (v != 255) (edge_column ? edge_marks : band_marks)++;
            } else if (from_edge > band_rows + 2) {
                // The page's JPEG is cleared under the band; the blocks its edge crosses are
                // quantized again, which moves the pixels beside the band by JPEG noise.
                if (std::abs(int(v) - int(original.at(x, row))) > jpeg_edge_noise) ++changed_outside;
            }
        }
    }
    EXPECT_EQ(edge_marks, 0) << what << ": band not white at its sides";
    if (watermark) {
        EXPECT_GT(band_marks, 20) << what << ": no watermark in the band";
    } else {
        EXPECT_EQ(band_marks, 0) << what << ": marks in a band without watermark";
    }
    EXPECT_EQ(changed_outside, 0) << what << ": page changed outside the band";
}

int page_count(const std::string& path) {
    QPDF pdf;
    // Copies made from damaged sources are counted here too, and qpdf's warnings would otherwise
    // clutter the test output. A file qpdf cannot open throws and fails the test.
    pdf.setSuppressWarnings(true);
    pdf.processFile(path.c_str());
    return int(pdf.getAllPages().size());
}

bool contains(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

class MaskPdf : public ::testing::Test {
protected:
    lumora::testing::TempDir dir;

    std::string booklet(const std::string& name, const BookletSpec& booklet_layout) {
        const std::string path = dir / name;
        jpegs_ = testing::write_booklet(path, booklet_layout);
        return path;
    }
    const std::vector<std::string>& jpegs() const { return jpegs_; }

    // Files in the folder other than the given ones (leftover temporary files).
    std::vector<std::string> other_files(const std::vector<std::string>& known) const {
        std::vector<std::string> out;
        // Lists the folder's direct entries without descending into subfolders. Paths are compared
        // as text, so known paths must be spelt as `dir / name` spells them.
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            const auto p = entry.path().string();
            if (std::find(known.begin(), known.end(), p) == known.end()) out.push_back(p);
        }
        return out;
    }

private:
    // Picture bytes by page index from 0. They belong to the latest booklet() call, as each call
    // replaces them.
    std::vector<std::string> jpegs_;
};

TEST_F(MaskPdf, MasksLeadingPagesAndBCopyBandsAndKeepsTheRest) {
    BookletSpec booklet_layout;
    booklet_layout.pages = 12;
    const auto source = booklet("booklet.pdf", booklet_layout);
    const auto source_bytes = lumora::testing::read_file(source);

    // Two leading pages are masked whole, and from index 8 on every second page gets a band, so of
    // 12 pages 0 and 1 are whole, 8 and 10 are banded, and the rest stay as they are.
    auto masked = mask_queue_item(source, 2, 8, b_copy(0.25, MaskPosition::Top, 2));
    ASSERT_TRUE(masked.ok()) << masked.error();
    EXPECT_EQ(*masked, dir / "booklet_masked.pdf");
    EXPECT_EQ(lumora::testing::read_file(source), source_bytes) << "the source must not change";
    EXPECT_EQ(other_files({source, *masked}), std::vector<std::string>{});
    ASSERT_EQ(page_count(*masked), 12);

    for (int i = 0; i < 12; ++i) {
        const auto after = render_page(*masked, i + 1);
        const auto before = render_page(source, i + 1);
        const std::string what = "page index " + std::to_string(i);
        if (i < 2) {
            expect_whole_masked(after, what);
        } else if (i == 8 || i == 10) {
            expect_band(after, before, 0.25, MaskPosition::Top, true, what);
        } else {
            EXPECT_TRUE(after == before) << what << " must render exactly as before";
        }
    }
}

TEST_F(MaskPdf, BandsCoverTheFractionAtTheirEdge) {
    const struct {
        double fraction;
        MaskPosition position;
        bool watermark;
    } cases[] = {
        {0.3, MaskPosition::Bottom, true},
        {0.1, MaskPosition::Top, true},
        {0.01, MaskPosition::Bottom, false},  // 8.42 points: too low for the watermark
        {1.5, MaskPosition::Top, true},       // the whole page
        {-0.5, MaskPosition::Top, false},     // an empty band
    };
    BookletSpec booklet_layout;
    booklet_layout.pages = 2;
    int n = 0;
    for (const auto& c : cases) {
        // Each case needs its own file name: a copy that already exists at the output path is
        // handed back unchanged, so a shared name would test the first case's result five times.
        const auto source = booklet("band" + std::to_string(n++) + ".pdf", booklet_layout);
        // Without a start index the bands begin right after the whole-masked pages, so page 2 is
        // banded here.
        auto masked = mask_queue_item(source, 1, std::nullopt, b_copy(c.fraction, c.position, 1));
        ASSERT_TRUE(masked.ok()) << masked.error();
        expect_band(render_page(*masked, 2), render_page(source, 2), c.fraction, c.position, c.watermark,
                    "fraction " + std::to_string(c.fraction));
    }
}

TEST_F(MaskPdf, WholeMaskedPagesKeepNothingOfTheirContent) {
    BookletSpec booklet_layout;
    booklet_layout.pages = 3;
    // A thumbnail is a small picture of the page, so a whole-masked page has to lose it along with
    // its content.
    booklet_layout.thumbnail = true;
    const auto source = booklet("private.pdf", booklet_layout);
    auto masked = mask_queue_item(source, 1, std::nullopt, std::nullopt);
    ASSERT_TRUE(masked.ok()) << masked.error();

    const auto bytes = lumora::testing::read_file(*masked);
    EXPECT_FALSE(contains(bytes, jpegs()[0])) << "the first page's picture is still in the file";
    EXPECT_FALSE(contains(bytes, "/Im0 Do")) << "the first page's content is still in the file";
    // Also proves that the byte search can find a picture in the saved file, which gives the check
    // for the first page's picture its meaning.
    EXPECT_TRUE(contains(bytes, jpegs()[1])) << "kept pages keep their pictures";

    QPDF pdf;
    pdf.processFile(masked->c_str());
    auto page = pdf.getAllPages().at(0);
    EXPECT_FALSE(page.hasKey("/Thumb"));
    EXPECT_EQ(page.getKey("/MediaBox").unparse(), "[ 0.0 0.0 595.0 842.0 ]") << "other entries stay";
    auto contents = page.getKey("/Contents");
    ASSERT_TRUE(contents.isArray());
    // An empty stream stands first and the stream that draws the mask follows it. plan_in_file
    // recognises whole-masked pages by that empty first stream.
    ASSERT_EQ(contents.getArrayNItems(), 2);
    EXPECT_EQ(contents.getArrayItem(0).getStreamData()->getSize(), 0u);
    auto resources = page.getKey("/Resources");
    // The old resources must go as well, since an /XObject entry left here would keep the page's
    // picture reachable and therefore in the file.
    EXPECT_EQ(resources.getKeys(), std::set<std::string>{"/Font"});
    EXPECT_EQ(resources.getKey("/Font").getKeys(), std::set<std::string>{"/F1"});
    EXPECT_EQ(resources.getKey("/Font").getKey("/F1").unparseResolved(),
              "<< /BaseFont /Helvetica-Bold /Subtype /Type1 /Type /Font >>");
}

TEST_F(MaskPdf, PageTreeLayouts) {
    const struct {
        const char* what;
        // Applied to a fresh spec for each case, so one layout's settings cannot leak into the
        // next.
        std::function<void(BookletSpec&)> layout;
    } cases[] = {
        {"MediaBox on the root node", [](BookletSpec& s) { s.media_box_at = testing::Placement::Root; }},
        {"MediaBox two levels up",
         [](BookletSpec& s) { s.media_box_at = testing::Placement::Root, s.tree_depth = 3; }},
        {"letter-sized pages", [](BookletSpec& s) { s.media_box = {0, 0, 612, 792}; }},
        {"offset origin", [](BookletSpec& s) { s.media_box = {100, 50, 695, 892}; }},
        {"Contents as arrays", [](BookletSpec& s) { s.contents_as_array = true; }},
        {"resources shared by all pages", [](BookletSpec& s) { s.resources_at = testing::ResourcesAt::Shared; }},
        {"resources inherited from the root", [](BookletSpec& s) { s.resources_at = testing::ResourcesAt::Root; }},
        {"fonts in an indirect dictionary", [](BookletSpec& s) { s.text = true; }},
    };
    int n = 0;
    for (const auto& c : cases) {
        BookletSpec booklet_layout;
        booklet_layout.pages = 4;
        c.layout(booklet_layout);
        const auto source = booklet("layout" + std::to_string(n++) + ".pdf", booklet_layout);
        // One whole page, then bands from index 2 at every second page: page 1 is whole, page 3 is
        // banded, and pages 2 and 4 stay. Each layout thus meets all three outcomes.
        auto masked = mask_queue_item(source, 1, 2, b_copy(0.2, MaskPosition::Bottom, 2));
        ASSERT_TRUE(masked.ok()) << c.what << ": " << masked.error();
        expect_whole_masked(render_page(*masked, 1), c.what);
        EXPECT_TRUE(render_page(*masked, 2) == render_page(source, 2)) << c.what;
        expect_band(render_page(*masked, 3), render_page(source, 3), 0.2, MaskPosition::Bottom, true, c.what);
        EXPECT_TRUE(render_page(*masked, 4) == render_page(source, 4)) << c.what;
    }
}

TEST_F(MaskPdf, SharedResourcesStayUntouched) {
    BookletSpec booklet_layout;
    booklet_layout.pages = 3;
    booklet_layout.resources_at = testing::ResourcesAt::Shared;
    const auto source = booklet("shared.pdf", booklet_layout);
    // The band goes on index 1, and the step of 2 leaves index 2 as the untouched page that shares
    // the same resources object.
    auto masked = mask_queue_item(source, 1, std::nullopt, b_copy(0.2, MaskPosition::Top, 2));
    ASSERT_TRUE(masked.ok()) << masked.error();

    QPDF pdf;
    pdf.processFile(masked->c_str());
    auto pages = pdf.getAllPages();
    auto band_resources = pages.at(1).getKey("/Resources");
    auto kept_resources = pages.at(2).getKey("/Resources");
    // getObjGen gives the object and generation number, and a direct dictionary reports 0 0, so
    // the copy may be either direct or indirect.
    EXPECT_NE(band_resources.getObjGen(), kept_resources.getObjGen()) << "each band page gets its own copy";
    EXPECT_TRUE(band_resources.getKey("/Font").hasKey("/F1"));
    EXPECT_TRUE(band_resources.getKey("/XObject").hasKey("/Im1")) << "the copy keeps the page's images";
    // The band's watermark needs a font. Had it been added to the shared dictionary, it would show
    // up on this page too.
    EXPECT_FALSE(kept_resources.hasKey("/Font")) << "the shared object is left as it was";
}

TEST_F(MaskPdf, ZeroPagesToMaskMasksTheFirstPage) {
    BookletSpec booklet_layout;
    booklet_layout.pages = 2;
    const auto source = booklet("zero.pdf", booklet_layout);
    // A count of 0 acts like 1, so a copy never goes out through this call with its first page
    // readable.
    auto masked = mask_queue_item(source, 0, std::nullopt, std::nullopt);
    ASSERT_TRUE(masked.ok()) << masked.error();
    expect_whole_masked(render_page(*masked, 1), "first page");
    EXPECT_TRUE(render_page(*masked, 2) == render_page(source, 2));
}

TEST_F(MaskPdf, LaterCallsReuseWhateverIsAtTheOutputPath) {
    BookletSpec booklet_layout;
    booklet_layout.pages = 2;
    const auto source = booklet("again.pdf", booklet_layout);
    auto first = mask_queue_item(source, 1, std::nullopt, std::nullopt);
    ASSERT_TRUE(first.ok()) << first.error();
    const auto first_bytes = lumora::testing::read_file(*first);

    fs::remove(source);  // the second call must not need the source
    auto second = mask_queue_item(source, 1, std::nullopt, std::nullopt);
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_EQ(*second, *first);
    EXPECT_EQ(lumora::testing::read_file(*second), first_bytes);

    // A stale or damaged masked file is handed out as it is, as is a folder in its place.
    lumora::testing::write_file(dir / "stale_masked.pdf", "not a pdf");
    // The source stale.pdf does not exist, so this succeeds only because the output path is looked
    // at before the source is opened.
    EXPECT_EQ(*mask_queue_item(dir / "stale.pdf", 1, std::nullopt, std::nullopt), dir / "stale_masked.pdf");
    EXPECT_EQ(lumora::testing::read_file(dir / "stale_masked.pdf"), "not a pdf");
    fs::create_directory(dir / "folder_masked.pdf");
    EXPECT_EQ(*mask_queue_item(dir / "folder.pdf", 1, std::nullopt, std::nullopt), dir / "folder_masked.pdf");
}

TEST_F(MaskPdf, DamagedPdfsFailWithAClearErrorAndLeaveNothing) {
    BookletSpec booklet_layout;
    booklet_layout.pages = 3;
    const auto good = lumora::testing::read_file(booklet("good.pdf", booklet_layout));
    auto unreadable_page = good;
    // Finds the height that closes a /MediaBox array. Just the 5 characters of `842.0` are
    // replaced, so the array keeps its bracket and the damage lies in the number alone.
    const auto box = unreadable_page.find("842.0 ]");
    unreadable_page.replace(box, 5, "99999999999999999999999");  // an integer too large to read
    const struct {
        const char* what;
        std::string bytes;
        const char* must_fail;  // the error's beginning, or null when a repair may succeed
    } cases[] = {
        {"empty file", "", "failed to load pdf: "},
        {"not a pdf", "hello, this is no pdf\n", "failed to load pdf: "},
        {"header only", "%PDF-1.7\n", "failed to load pdf: "},
        {"unreadable page object", unreadable_page, "page object is not a dictionary: "},
        {"cut in the middle", good.substr(0, good.size() / 2), nullptr},
        {"cut before the trailer", good.substr(0, good.size() - 60), nullptr},
        {"garbled cross-reference", good.substr(0, good.rfind("xref")) + "xref\ngarbage\n" +
                                        good.substr(good.rfind("trailer")), nullptr},
        {"garbled image", good.substr(0, good.size() / 3) + std::string(2000, '\x07') + good.substr(good.size() / 3),
         nullptr},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string source = dir / ("damaged" + std::to_string(n) + ".pdf");
        // The counter moves on here, after both names have used it, so the source and its expected
        // output carry the same number.
        const std::string output = dir / ("damaged" + std::to_string(n++) + "_masked.pdf");
        lumora::testing::write_file(source, c.bytes);
        auto masked = mask_queue_item(source, 1, std::nullopt, b_copy(0.2, MaskPosition::Top, 1));
        if (masked.ok()) {
            // EXPECT_FALSE on the pointer tests for null, so success is accepted only in the cases
            // where a repair may work.
            EXPECT_FALSE(c.must_fail) << c.what;
            EXPECT_GE(page_count(*masked), 1) << c.what << ": a repaired file must be readable";
        } else {
            // `rfind(text, 0) == 0` is a starts-with test: the search may match at position 0
            // only.
            EXPECT_TRUE(masked.error().rfind("failed to ", 0) == 0 || masked.error().rfind("page object ", 0) == 0)
                << c.what << ": " << masked.error();
            EXPECT_FALSE(fs::exists(output)) << c.what;
        }
        if (c.must_fail) {
            EXPECT_EQ(masked.error().rfind(c.must_fail, 0), 0u) << c.what << ": " << masked.error();
        }
    }
    const auto leftovers = other_files({});
    // The sources and any repaired copies are rightly in the folder, so only names containing
    // `.tmp` count as leftovers.
    for (const auto& f : leftovers) EXPECT_FALSE(contains(f, ".tmp")) << f;

    auto missing = mask_queue_item(dir / "missing.pdf", 1, std::nullopt, std::nullopt);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().rfind("failed to load pdf: ", 0), 0u) << missing.error();
    fs::create_directory(dir / "folder.pdf");
    // A folder can be found but not read as a PDF, and it must give the same kind of error as a
    // missing file, not an exception.
    EXPECT_EQ(mask_queue_item(dir / "folder.pdf", 1, std::nullopt, std::nullopt).error().rfind("failed to load pdf: ", 0),
              0u);
}

TEST_F(MaskPdf, AFailedSaveLeavesNoFile) {
    BookletSpec booklet_layout;
    booklet_layout.pages = 1;
    const auto source = booklet("save.pdf", booklet_layout);
    // The source is readable and the target folder does not exist, so the failure comes from the
    // save step.
    auto saved = write_masked_pdf(source, dir / "no/such/folder/out.pdf", MaskRequest{});
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().rfind("failed to save masked pdf: ", 0), 0u) << saved.error();
    EXPECT_EQ(other_files({source}), std::vector<std::string>{});
}

// The plan read back from a saved copy: a whole-masked page starts with an empty stream, a band
// page ends with the white band, other pages keep their single stream.
std::string plan_in_file(const std::string& path) {
    QPDF pdf;
    pdf.processFile(path.c_str());
    std::string out;
    for (auto page : pdf.getAllPages()) {
        auto contents = page.getKey("/Contents");
        if (!contents.isArray()) {
            out += '.';
            continue;
        }
        // getStreamData undoes the stream's filters, so the checks below see plain drawing
        // operators even if the file stores them compressed.
        const auto first = contents.getArrayItem(0).getStreamData();
        const auto last = contents.getArrayItem(contents.getArrayNItems() - 1).getStreamData();
        // The buffer has no terminating zero, so the length is passed explicitly.
        const std::string last_text(reinterpret_cast<const char*>(last->getBuffer()), last->getSize());
        // The empty first stream is tested before the band's opening, which saves the graphics
        // state and sets a white fill. Anything else becomes '?', so an unexpected layout shows up
        // in the compared string. An untouched page whose own /Contents is an array would also
        // land there, so this suits booklets with single streams.
        out += first->getSize() == 0 ? 'W' : last_text.rfind("q\n1 1 1 rg", 0) == 0 ? 'B' : '?';
    }
    return out;
}

TEST_F(MaskPdf, APageTooLargeToDrawOnFailsToEncode) {
    BookletSpec booklet_layout;
    booklet_layout.pages = 2;
    // The largest 32-bit float is about 3.4e38, so this height has no finite value there and the
    // numbers derived from it cannot be written as PDF operands.
    booklet_layout.media_box = {0, 0, 595, 1e39};  // beyond 32-bit floats
    const auto source = booklet("huge.pdf", booklet_layout);
    const struct {
        std::uint32_t pages_to_mask;
        std::optional<BCopyMaskConfig> b_copy;
        const char* message;
    } cases[] = {
        {1, std::nullopt, "failed to encode watermark content: number is not finite"},
        {2, b_copy(0.1, MaskPosition::Top, 1), "failed to encode watermark content: number is not finite"},
    };
    for (const auto& c : cases) {
        auto masked = mask_queue_item(source, c.pages_to_mask, std::nullopt, c.b_copy);
        ASSERT_FALSE(masked.ok());
        EXPECT_EQ(masked.error(), c.message);
    }
    // Calls the writer directly with no whole pages, so that the first page is a banded one.
    // Through mask_queue_item a count of 0 would still mask page 1 whole, and the watermark error
    // would come first.
    auto band = write_masked_pdf(source, dir / "band.pdf", MaskRequest{0, 0, b_copy(0.1, MaskPosition::Top, 1)});
    ASSERT_FALSE(band.ok());
    EXPECT_EQ(band.error(), "failed to encode mask content: number is not finite");
    EXPECT_EQ(other_files({source}), std::vector<std::string>{});
}

TEST_F(MaskPdf, SimultaneousCallsBothLeaveACompleteCopy) {
    BookletSpec booklet_layout;
    booklet_layout.pages = 6;
    booklet_layout.image_width = 400;
    booklet_layout.image_height = 560;
    const auto source = booklet("twice.pdf", booklet_layout);
    // Both slots start as failures, so an answer that was never assigned cannot pass. Each thread
    // writes its own slot and both are read after join, so no lock is needed.
    Result<std::string> answers[2] = {fail(""), fail("")};
    std::thread first([&] { answers[0] = mask_queue_item(source, 1, 2, b_copy(0.2, MaskPosition::Top, 2)); });
    // The two requests are identical, so whichever copy ends up at the shared output path must
    // read as the same plan.
    answers[1] = mask_queue_item(source, 1, 2, b_copy(0.2, MaskPosition::Top, 2));
    first.join();
    for (const auto& answer : answers) {
        ASSERT_TRUE(answer.ok()) << answer.error();
        EXPECT_EQ(*answer, dir / "twice_masked.pdf");
    }
    // Of 6 pages, index 0 is whole and indexes 2 and 4 are banded.
    EXPECT_EQ(plan_in_file(*answers[0]), "W.B.B.");
    EXPECT_EQ(other_files({source, *answers[0]}), std::vector<std::string>{});
}

TEST_F(MaskPdf, LongBookletsAreMaskedPageByPage) {
    BookletSpec booklet_layout;
    booklet_layout.pages = 400;
    // Tiny pictures keep a 400-page source small, and this test reads page structure without
    // rendering.
    booklet_layout.image_width = booklet_layout.image_height = 8;
    const auto source = booklet("long.pdf", booklet_layout);
    const auto b = b_copy(0.15, MaskPosition::Top, 5);
    auto masked = mask_queue_item(source, 3, 20, b);
    ASSERT_TRUE(masked.ok()) << masked.error();

    std::string expected;
    // The expected string comes from the planner itself, so this checks that the writer applies
    // the plan to the right pages, not that the plan is right.
    for (const auto& m : plan_page_masks(400, 3, 20, b)) {
        expected += m.action == PageAction::Whole ? 'W' : m.action == PageAction::Band ? 'B' : '.';
    }
    EXPECT_EQ(plan_in_file(*masked), expected);

    // A page tree deeper than the inheritance search still masks (as A4 where no box is found).
    BookletSpec deep;
    deep.pages = 3;
    deep.tree_depth = 40;
    deep.media_box_at = testing::Placement::Root;
    auto deep_masked = mask_queue_item(booklet("deep.pdf", deep), 1, std::nullopt, b_copy(0.2, MaskPosition::Top, 1));
    ASSERT_TRUE(deep_masked.ok()) << deep_masked.error();
    // With no start index and a step of 1, both pages after the whole one are banded.
    EXPECT_EQ(plan_in_file(*deep_masked), "WBB");
}

// Only the last extension is dropped, whatever its case, and a leading dot does not start one:
// `a.b.PDF` gives `a.b_masked.pdf` and `.hidden` keeps its name. A trailing `/` or `/.` is
// ignored. Paths without a file name are refused, and so are names that are not valid UTF-8:
// \xC3\xA9 is a complete character, while \xC3 alone lacks its second byte.
TEST(MaskedCopyPath, StemPlusMaskedBesideTheSource) {
    const struct {
        std::string path;
        const char* expected;  // empty: refused
    } cases[] = {
        {"/scans/queue/roll 17.pdf", "/scans/queue/roll 17_masked.pdf"},
        {"/scans/a.b.PDF", "/scans/a.b_masked.pdf"},
        {"/scans/.hidden", "/scans/.hidden_masked.pdf"},
        {"/scans/noext", "/scans/noext_masked.pdf"},
        {"/scans/b.pdf/", "/scans/b_masked.pdf"},
        {"/scans/b.pdf/.", "/scans/b_masked.pdf"},
        {"relative.pdf", "relative_masked.pdf"},
        {"/scans/r\xC3\xA9sum\xC3\xA9.pdf", "/scans/r\xC3\xA9sum\xC3\xA9_masked.pdf"},
        {"/", ""},
        {"", ""},
        {"/scans/..", ""},
        {".", ""},
        {"/scans/\xFF\xFE.pdf", ""},
        {"/scans/\xC3.pdf", ""},
    };
    for (const auto& c : cases) {
        auto path = masked_copy_path(c.path);
        if (*c.expected) {
            ASSERT_TRUE(path.ok()) << c.path;
            EXPECT_EQ(*path, c.expected);
        } else {
            ASSERT_FALSE(path.ok()) << c.path << " gave " << *path;
            EXPECT_EQ(path.error(), "invalid pdf filename");
            // The same message from the full call shows that the name is checked before the source
            // is opened, as a load attempt would report `failed to load pdf: ` instead.
            EXPECT_EQ(mask_queue_item(c.path, 1, std::nullopt, std::nullopt).error(), "invalid pdf filename");
        }
    }
}

}  // namespace
}  // namespace lumora::omr
