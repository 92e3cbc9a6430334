/*
 * Runs mask_queue_item through the dispatcher, from JSON arguments to the JSON answer or error
 * text. One test follows a successful call and varies its optional arguments, checking both the
 * answer and the file written beside the source. The other feeds it broken files and arguments and
 * compares the error texts, which callers see word for word. Each test has its own state and
 * folder, so the masked copies of one cannot affect the other.
 */
#include <gtest/gtest.h>

#include "host/dispatcher.hpp"
#include "test_dir.hpp"

namespace lumora::host {
namespace {

using nlohmann::json;
using testing::TempDir;

// A one-page PDF written by hand (no cross-reference table: the PDF library rebuilds it).
const char* tiny_pdf =
    "%PDF-1.4\n"
    "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
    "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
    "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] >> endobj\n"
    "trailer << /Root 1 0 R >>\n%%EOF\n";

class MaskCommand : public ::testing::Test {
protected:
    // `state` and `events` are declared before the dispatcher because it is built from them, and
    // they are destroyed after it.
    ManagedState state;
    NullEventSink events;
    Dispatcher dispatcher{state, events};
    TempDir dir;
};

TEST_F(MaskCommand, AnswersThePathOfTheMaskedCopy) {
    testing::write_file(dir / "sheet.pdf", tiny_pdf);
    const json args = {{"pdfPath", dir / "sheet.pdf"},
                       {"pagesToMask", 0},
                       {"totalSheets", nullptr},
                       {"bCopy", {{"pagesToMask", 0.2}, {"maskPosition", "top"}, {"pagesPerBCopy", 2}}}};
    auto answer = dispatcher.call_and_wait("mask_queue_item", args);
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(*answer, dir / "sheet_masked.pdf");
    // rfind with position 0 can match only at the start, so this checks that the copy begins with
    // a PDF header.
    EXPECT_EQ(testing::read_file(dir / "sheet_masked.pdf").rfind("%PDF-", 0), 0u);

    // Optional arguments may be left out.
    auto again = dispatcher.call_and_wait("mask_queue_item", {{"pdfPath", dir / "sheet.pdf"}, {"pagesToMask", 1}});
    ASSERT_TRUE(again.ok()) << again.error();
    // The masked copy's name depends on the source and not on the mask settings, so a second run
    // answers the same path although the first copy is already there.
    EXPECT_EQ(*again, *answer);

    // With `sizes`, the byte counts of the masked copy and of the item's PDF come with the path.
    json sized = args;
    sized["sizes"] = true;
    auto with_sizes = dispatcher.call_and_wait("mask_queue_item", sized);
    ASSERT_TRUE(with_sizes.ok()) << with_sizes.error();
    // The answer changes from a plain string to an object. `sourceSize` is the length of the text
    // written to `sheet.pdf` above.
    EXPECT_EQ(*with_sizes, json({{"path", dir / "sheet_masked.pdf"},
                                 {"size", std::filesystem::file_size(dir / "sheet_masked.pdf")},
                                 {"sourceSize", std::string(tiny_pdf).size()}}));
    // An explicit false gives the plain path, just as leaving the key out does.
    sized["sizes"] = false;
    EXPECT_EQ(*dispatcher.call_and_wait("mask_queue_item", sized), *answer);
    sized["sizes"] = "yes";
    EXPECT_EQ(dispatcher.call_and_wait("mask_queue_item", sized).error(),
              "invalid args `sizes` for command `mask_queue_item`: invalid type: string \"yes\", expected a boolean");
}

TEST_F(MaskCommand, ErrorsAreTheCommandsTexts) {
    testing::write_file(dir / "broken.pdf", "not a pdf");
    // The path "/" has no file name to build the copy's name from. The numbers probe the edges of
    // u32: -1 lies below it and 4294967296 is one more than its maximum. A float is refused even
    // when it is whole, as 8.0 is.
    const struct {
        json args;
        std::string message;  // a prefix for library messages
    } cases[] = {
        {{{"pdfPath", "/"}, {"pagesToMask", 1}}, "invalid pdf filename"},
        {{{"pdfPath", dir / "broken.pdf"}, {"pagesToMask", 1}}, "failed to load pdf: "},
        {{{"pdfPath", dir / "none.pdf"}, {"pagesToMask", 1}}, "failed to load pdf: "},
        {{{"pagesToMask", 1}},
         "invalid args `pdfPath` for command `mask_queue_item`: command mask_queue_item missing required key pdfPath"},
        {{{"pdfPath", "/a.pdf"}},
         "invalid args `pagesToMask` for command `mask_queue_item`: command mask_queue_item missing required key "
         "pagesToMask"},
        {{{"pdfPath", "/a.pdf"}, {"pagesToMask", 2.5}},
         "invalid args `pagesToMask` for command `mask_queue_item`: invalid type: floating point `2.5`, expected u32"},
        {{{"pdfPath", "/a.pdf"}, {"pagesToMask", -1}},
         "invalid args `pagesToMask` for command `mask_queue_item`: invalid value: integer `-1`, expected u32"},
        {{{"pdfPath", "/a.pdf"}, {"pagesToMask", 4294967296}},
         "invalid args `pagesToMask` for command `mask_queue_item`: invalid value: integer `4294967296`, expected u32"},
        {{{"pdfPath", "/a.pdf"}, {"pagesToMask", "2"}},
         "invalid args `pagesToMask` for command `mask_queue_item`: invalid type: string \"2\", expected u32"},
        {{{"pdfPath", "/a.pdf"}, {"pagesToMask", 1}, {"totalSheets", 8.0}},
         "invalid args `totalSheets` for command `mask_queue_item`: invalid type: floating point `8.0`, expected u32"},
        {{{"pdfPath", "/a.pdf"}, {"pagesToMask", 1}, {"bCopy", {{"pagesToMask", 0.2}, {"maskPosition", "left"},
                                                                {"pagesPerBCopy", 1}}}},
         "invalid args `bCopy` for command `mask_queue_item`: unknown variant `left`, expected `top` or `bottom`"},
    };
    for (const auto& c : cases) {
        auto answer = dispatcher.call_and_wait("mask_queue_item", c.args);
        ASSERT_FALSE(answer.ok()) << c.args.dump();
        // Only as many characters as the expected text has are compared. For "failed to load pdf:
        // " that is the first 20, which leaves the PDF library's own wording free to change.
        EXPECT_EQ(answer.error().substr(0, c.message.size()), c.message) << c.args.dump();
    }
    // A source that cannot be loaded must not leave a masked file behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "broken_masked.pdf"));
}

}  // namespace
}  // namespace lumora::host
