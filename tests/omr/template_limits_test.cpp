// The bounds a template from the server must keep: a real sheet passes, each excess is named.
#include "omr/template_limits.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "sheet_layout.hpp"

namespace lumora::omr {
namespace {

// The second check passes a default template with no fields or fiducials: the limits are upper
// bounds on content and do not demand that there be some.
TEST(TemplateLimits, ARealSheetIsFarInside) {
    EXPECT_TRUE(check_template_limits(synth::sheet_template()).ok());
    EXPECT_TRUE(check_template_limits(Template{}).ok());  // nothing at all is not too much
}

// Each case breaks one valid template in one place and states the full message. Some changes
// exceed two limits at once: a million rows is also over 2500 bubbles with even a single column,
// yet the row message is expected, so the row count has to be judged before the product. The NaN
// case matters because NaN compares false with every bound, so a test for "too large" alone would
// let it pass.
TEST(TemplateLimits, EachExcessIsRefusedWithWhatIsWrong) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* what;
        std::function<void(Template&)> change;
        const char* error;
    } cases[] = {
        {"huge columns", [](Template& t) { t.fields[0].columns = 4294967295u; },
         "field `roll`: 4294967295 columns, at most 100"},
        {"huge rows", [](Template& t) { t.fields[1].rows = 1000000; }, "field `booklet`: 1000000 rows, at most 100"},
        {"too many bubbles", [](Template& t) { t.fields[0].columns = 100, t.fields[0].rows = 100; },
         "field `roll`: 10000 bubbles, at most 2500"},
        {"240 fiducials", [](Template& t) { t.fiducials.resize(240, t.fiducials[0]); }, "240 fiducials, at most 16"},
        {"many fields", [](Template& t) { t.fields.resize(65, t.fields[0]); }, "65 fields, at most 64"},
        {"many bubbles in all",
         [](Template& t) {
             t.fields.assign(5, t.fields[0]);
             // Fifty by fifty is 2500 bubbles, just what one field may hold, and five fields are
             // well under 64. Only the sum, 5 × 2500 = 12500, is over a limit, so this case
             // reaches the check on the total.
             for (auto& f : t.fields) f.rows = f.columns = 50;
         },
         "12500 bubbles in all fields, at most 10000"},
        {"page side", [](Template& t) { t.page_width = 1e7; }, "page_width: 10000000, expected 0 to 20000"},
        {"NaN page", [](Template& t) { t.page_height = std::nan(""); }, "page_height: NaN, expected 0 to 20000"},
        {"fiducial far off", [](Template& t) { t.fiducials[2].x = 1e9; },
         "fiducial `bottom_left`: (1000000000, 2148) lies far off the page"},
        {"search radius", [](Template& t) { t.fiducials[0].error_zone = 1e6; },
         "fiducial `top_left` error_zone: 1000000, expected 0 to 584.5"},
        {"negative radius", [](Template& t) { t.fiducials[0].error_zone = -1; },
         "fiducial `top_left` error_zone: -1, expected 0 to 584.5"},
        {"grid far off", [=](Template& t) { t.fields[2].bottom_right.y = -inf; },
         "field `paper` bottom_right: (1420, -inf) lies far off the page"},
        {"bubble size", [](Template& t) { t.fields[0].bubble_width = 120; },
         "field `roll` bubble_width: 120, expected 0 to 116.9"},
        {"labels", [](Template& t) { t.fields[0].labels = std::vector<std::string>(101, "x"); },
         "field `roll`: 101 labels, at most 100"},
        {"long label", [](Template& t) { t.fields[0].labels = std::vector<std::string>{std::string(300, 'x')}; },
         "field `roll` label: 300 bytes, at most 256"},
    };
    for (const auto& c : cases) {
        // A fresh template for each case keeps one change from showing up in the next case's
        // message.
        Template t = synth::sheet_template();
        c.change(t);
        auto checked = check_template_limits(t);
        // Stops here if the template was accepted, since there is then no error to read below.
        ASSERT_FALSE(checked.ok()) << c.what;
        EXPECT_EQ(checked.error(), c.error) << c.what;
    }
}

}  // namespace
}  // namespace lumora::omr
