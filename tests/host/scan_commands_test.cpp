/*
 * Drives the scan commands by name through a real Dispatcher, on synthesized PDF sheets whose
 * right answers are stored beside them in expected.json. A stepwise read is scan_extract,
 * scan_align, scan_decode, in that order: the first two keep a session in `state.scan_sessions`
 * under the PDF path, and decode ends it. The tests check the values read, the errors for steps
 * out of order, and what the shared state (session cache and page buffer pool) holds afterwards.
 * Page count, preview and marker refinement take the path alone and need no session. The sheets
 * are written once per suite, while the host state is new for each test.
 */
#include "host/commands/scan_commands.hpp"

#include <filesystem>
#include <future>

#include <gtest/gtest.h>

#include "corpus.hpp"
#include "host/base64.hpp"
#include "host/dispatcher.hpp"
#include "host/test_dir.hpp"
#include "omr/image/image_codec.hpp"
#include "sheet_layout.hpp"

namespace lumora::host {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// One synthesized grey sheet and one colour sheet, written once for all tests of this file.
class ScanCommandsTest : public ::testing::Test {
protected:
    // The other option sets are copies of `grey`, so each corpus holds one sheet made from seed 11
    // and differs only in the options set after the copy. The folder under `dir_` is the `kind`
    // that sheet() and expected() take, so renaming one breaks the lookups.
    static void SetUpTestSuite() {
        dir_ = new testing::TempDir();
        synth::CorpusOptions grey;
        grey.count = 1;
        grey.seed = 11;
        ASSERT_TRUE(synth::write_corpus(dir_->path() / "grey", grey).ok());
        synth::CorpusOptions colour = grey;
        colour.encoding = synth::Encoding::JpegRgb;
        colour.dpi = 150;
        colour.rotation = 1.5;
        ASSERT_TRUE(synth::write_corpus(dir_->path() / "colour", colour).ok());
        // Black-and-white scanners: Group 4 and JBIG2 sheets, and a blank page scanned the same way.
        for (auto encoding : {synth::Encoding::CcittG4, synth::Encoding::Jbig2}) {
            // The folder name comes from encoding_name(), and the tests spell it out as "ccitt-g4"
            // and "jbig2"; the two must stay equal. Resolution is inherited from `grey`, which is
            // why these pages are expected to have the grey sheet's width.
            synth::CorpusOptions bilevel = grey;
            bilevel.encoding = encoding;
            ASSERT_TRUE(synth::write_corpus(dir_->path() / synth::encoding_name(encoding), bilevel).ok());
        }
        synth::CorpusOptions blank = grey;
        blank.encoding = synth::Encoding::CcittG4;
        blank.unmarked = true;
        ASSERT_TRUE(synth::write_corpus(dir_->path() / "blank-g4", blank).ok());
    }
    // `dir_` is a raw pointer owned by the suite: created before the first test, deleted after the
    // last. Tests share its sheets, so a test that needs its own files writes new names or uses a
    // TempDir of its own.
    static void TearDownTestSuite() { delete dir_; }

    static std::string sheet(const char* kind) { return (dir_->path() / kind / "sheet-0001.pdf").string(); }
    // expected.json is an array with one entry per sheet; with one sheet per corpus, entry 0
    // belongs to sheet-0001.pdf. Its "values" object is keyed by field id, which is how the tests
    // look up each decoded field.
    static json expected(const char* kind) {
        return json::parse(testing::read_file((dir_->path() / kind / "expected.json").string()))[0]["values"];
    }
    // The template of the grey corpus serves all kinds, so the colour sheet, at 150 dpi and turned
    // by 1.5, only reads right if alignment maps the template onto the page. The JSON is parsed
    // anew on each call, so a test may erase fiducials from its copy without touching another's.
    static json tmpl() { return json::parse(testing::read_file((dir_->path() / "grey" / "template.json").string())); }

    Answer call(const char* name, const json& args) { return dispatcher.call_and_wait(name, args); }
    // Compares the whole message, not just its start. The ASSERT leaves only this helper, so after
    // an unexpected success the calling test still runs on with its next step.
    void expect_error(const char* name, const json& args, const std::string& message) {
        auto answer = call(name, args);
        ASSERT_FALSE(answer.ok()) << name << " answered " << answer->dump();
        EXPECT_EQ(answer.error(), message) << name;
    }

    // GoogleTest builds a new fixture object for each test, so sessions, spare buffers and a
    // poisoned cache do not carry over. `state` and `events` must stay declared before
    // `dispatcher`, which is built from them and is destroyed first.
    ManagedState state;
    NullEventSink events;
    Dispatcher dispatcher{state, events};
    static testing::TempDir* dir_;
};
testing::TempDir* ScanCommandsTest::dir_ = nullptr;

TEST_F(ScanCommandsTest, ReadsGreyAndColourSheetsEndToEnd) {
    for (const char* kind : {"grey", "colour"}) {
        const std::string pdf = sheet(kind);
        ASSERT_TRUE(call("scan_extract", {{"pdfPath", pdf}}).ok()) << kind;
        auto aligned = call("scan_align", {{"pdfPath", pdf}, {"template", tmpl()}});
        ASSERT_TRUE(aligned.ok()) << aligned.error();
        EXPECT_EQ((*aligned)["fiducials"].size(), 4u);
        EXPECT_GT((*aligned)["confidence"].get<double>(), 0.9);
        auto decoded = call("scan_decode", {{"pdfPath", pdf}, {"template", tmpl()}, {"blankPath", nullptr}});
        ASSERT_TRUE(decoded.ok()) << decoded.error();
        const auto& r = *decoded;
        std::vector<std::string> keys;
        for (const auto& [k, v] : r.items()) keys.push_back(k);
        // The keys are compared as a sequence, and this one is not alphabetical, so the check pins
        // the order of the members as well as their names. Adding a member to the answer fails
        // here too.
        EXPECT_EQ(keys, (std::vector<std::string>{"alignment_confidence", "fiducials", "fields", "blank_status"}));
        EXPECT_EQ(r["blank_status"], "none");
        // Decode is not given the fiducials again: it must report those that scan_align found and
        // stored in the session.
        EXPECT_EQ(r["fiducials"], (*aligned)["fiducials"]);
        ASSERT_EQ(r["fields"].size(), 3u);
        for (const auto& field : r["fields"]) {
            EXPECT_EQ(field["value"], expected(kind)[field["field_id"].get<std::string>()]) << kind;
            EXPECT_FALSE(field["flagged"].get<bool>()) << kind;
            EXPECT_EQ(field["reader"], "read");
        }
    }
}

// A 1-bit scanner's sheet goes through everything that opens a page: reading without a blank page,
// with the format's blank page and with a blank page that is itself a 1-bit scan, the preview, the
// marker refinement and the masked copy.
TEST_F(ScanCommandsTest, BlackAndWhiteSheetsGoThroughTheWholeStation) {
    const std::string design_blank = (dir_->path() / "grey" / "blank.png").string();
    const std::string scanned_blank = sheet("blank-g4");
    const omr::Template t = synth::sheet_template();
    for (const char* kind : {"ccitt-g4", "jbig2"}) {
        SCOPED_TRACE(kind);
        const std::string pdf = sheet(kind);
        // Decode ends the session, so extract and align are repeated for each of the three blank
        // pages. The design blank is the grey corpus's PNG; the scanned one is a Group 4 PDF, so
        // `blankPath` has to accept both kinds of file.
        for (const json& blank_path : {json(nullptr), json(design_blank), json(scanned_blank)}) {
            SCOPED_TRACE(blank_path.dump());
            ASSERT_TRUE(call("scan_extract", {{"pdfPath", pdf}}).ok());
            ASSERT_TRUE(call("scan_align", {{"pdfPath", pdf}, {"template", tmpl()}}).ok());
            auto decoded = call("scan_decode", {{"pdfPath", pdf}, {"template", tmpl()}, {"blankPath", blank_path}});
            ASSERT_TRUE(decoded.ok()) << decoded.error();
            EXPECT_EQ((*decoded)["blank_status"], blank_path.is_null() ? "none" : "used");
            for (const auto& field : (*decoded)["fields"]) {
                // The 1-bit blank keeps only thin, broken rings of the print its lattices are fitted on.
                EXPECT_EQ(field["value"], expected(kind)[field["field_id"].get<std::string>()]) << field["reader"];
                EXPECT_FALSE(field["flagged"].get<bool>()) << field["reader"];
            }
        }
        // The last decode has ended the session, so the preview, the refinement and the masking
        // below must open the page from the path themselves.
        auto preview = call("get_page_preview", {{"pdfPath", pdf}});
        ASSERT_TRUE(preview.ok()) << preview.error();
        auto png = base64_decode_strict(preview->get<std::string>());
        ASSERT_TRUE(png);
        omr::Image image;
        ASSERT_TRUE(omr::decode_image(png->data(), png->size(), image).ok());
        EXPECT_EQ(image.channels, 1u);
        EXPECT_EQ(image.width, 1654u);
        // The start point is off by 12 and 9 px, that is 15 px from the mark (12² + 9² = 15²),
        // well inside the search radius of 60. With a tolerance of 1.5, returning the start point
        // unchanged would fail.
        auto refined = call("refine_marker_point", {{"pdfPath", pdf}, {"x", t.fiducials[0].x + 12}, {"y", t.fiducials[0].y - 9}, {"searchRadius", 60}});
        ASSERT_TRUE(refined.ok()) << refined.error();
        EXPECT_NEAR((*refined)["x"].get<double>(), t.fiducials[0].x, 1.5);
        auto masked = call("mask_queue_item", {{"pdfPath", pdf}, {"pagesToMask", 1}, {"totalSheets", nullptr}, {"bCopy", nullptr}});
        ASSERT_TRUE(masked.ok()) << masked.error();
    }
}

TEST_F(ScanCommandsTest, RecycledPageBuffersNeverLeakIntoTheNextSheet) {
    // Finished sessions hand their page buffers to the next sheet: alternating page sizes and pixel
    // formats (150 dpi colour, 200 dpi grey) must still read every sheet right.
    for (int round = 0; round < 3; ++round) {
        // By the preview sizes, a colour page has 1241 × 1754 × 3 = 6,530,142 samples and a grey
        // one 1654 × 2338 = 3,867,052. Each change of kind therefore alters both the length and
        // the row layout that a recycled buffer has to take on.
        for (const char* kind : {"colour", "grey"}) {
            const std::string pdf = sheet(kind);
            ASSERT_TRUE(call("scan_extract", {{"pdfPath", pdf}}).ok());
            ASSERT_TRUE(call("scan_align", {{"pdfPath", pdf}, {"template", tmpl()}}).ok());
            auto decoded = call("scan_decode", {{"pdfPath", pdf}, {"template", tmpl()}, {"blankPath", nullptr}});
            ASSERT_TRUE(decoded.ok()) << decoded.error();
            for (const auto& field : (*decoded)["fields"]) {
                EXPECT_EQ(field["value"], expected(kind)[field["field_id"].get<std::string>()]) << kind << " " << round;
            }
            EXPECT_LE(state.page_buffers.spare_count(), PageBufferPool::kMaxSpares);
        }
    }
    // Shows that finished sessions really hand buffers back; with an empty pool the rounds above
    // would have passed without recycling anything. It also makes the count below start from at
    // least 1, so a buffer taken and not returned would show as one less.
    EXPECT_GE(state.page_buffers.spare_count(), 1u);
    // A file that fails to extract gives its buffer back as well.
    const auto spares = state.page_buffers.spare_count();
    EXPECT_FALSE(call("scan_extract", {{"pdfPath", "/nowhere/sheet.pdf"}}).ok());
    EXPECT_EQ(state.page_buffers.spare_count(), spares);
}

TEST_F(ScanCommandsTest, SheetsOfDifferentPathsAreReadSideBySide) {
    // The scan loop's read-ahead: eight sheets between extract and decode at once, each step of all
    // of them in flight together on the worker pool; every sheet keeps its own page and alignment.
    testing::TempDir copies;
    std::vector<std::pair<std::string, const char*>> sheets;
    // Sessions are keyed by path, so eight reads at once need eight paths: the two sheets are
    // copied under different names, grey for even numbers and colour for odd. Neighbours differ in
    // size and format, so a mixed-up page or alignment is likely to show in the values.
    for (int i = 0; i < 8; ++i) {
        const char* kind = i % 2 ? "colour" : "grey";
        const std::string path = (copies.path() / ("sheet-" + std::to_string(i) + ".pdf")).string();
        fs::copy_file(sheet(kind), path);
        sheets.emplace_back(path, kind);
    }
    const json plain = tmpl();
    // Starts one step for all sheets before waiting for any; calling get() in the first loop would
    // run them one after another. The answers come back in the order of `sheets`, whichever
    // finishes first. Since it returns only when all are done, no sheet is aligned before its
    // extraction has ended.
    const auto all = [&](const char* name, auto args_of) {
        std::vector<std::future<Answer>> running;
        for (const auto& [path, kind] : sheets) running.push_back(dispatcher.call(name, args_of(path)));
        std::vector<Answer> answers;
        for (auto& f : running) answers.push_back(f.get());
        return answers;
    };
    for (const auto& answer : all("scan_extract", [](const std::string& p) { return json{{"pdfPath", p}}; })) {
        ASSERT_TRUE(answer.ok()) << answer.error();
    }
    for (const auto& answer : all("scan_align", [&](const std::string& p) { return json{{"pdfPath", p}, {"template", plain}}; })) {
        ASSERT_TRUE(answer.ok()) << answer.error();
    }
    const auto decoded = all("scan_decode", [&](const std::string& p) {
        return json{{"pdfPath", p}, {"template", plain}, {"blankPath", nullptr}};
    });
    // The index ties each answer to its sheet, so a right reading delivered for the wrong path is
    // caught as well.
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        ASSERT_TRUE(decoded[i].ok()) << decoded[i].error();
        for (const auto& field : (*decoded[i])["fields"]) {
            EXPECT_EQ(field["value"], expected(sheets[i].second)[field["field_id"].get<std::string>()]) << sheets[i].first;
        }
    }
    // Each of the eight decodes must have removed its own session, even with the others running
    // beside it.
    EXPECT_TRUE(state.scan_sessions.lock().value()->empty());
}

TEST_F(ScanCommandsTest, ASheetLeftAfterExtractIsReadAgainInFull) {
    // A read paused after scan_extract leaves its session behind; the next read of the same file
    // extracts again over it and must align and decode the fresh page.
    for (const char* kind : {"grey", "colour"}) {
        const std::string pdf = sheet(kind);
        ASSERT_TRUE(call("scan_extract", {{"pdfPath", pdf}}).ok());
        ASSERT_TRUE(call("scan_extract", {{"pdfPath", pdf}}).ok());
        auto aligned = call("scan_align", {{"pdfPath", pdf}, {"template", tmpl()}});
        ASSERT_TRUE(aligned.ok()) << aligned.error();
        auto decoded = call("scan_decode", {{"pdfPath", pdf}, {"template", tmpl()}, {"blankPath", nullptr}});
        ASSERT_TRUE(decoded.ok()) << decoded.error();
        for (const auto& field : (*decoded)["fields"]) {
            EXPECT_EQ(field["value"], expected(kind)[field["field_id"].get<std::string>()]) << kind;
        }
    }
}

// scan_decode with `extract` reads the page in one call: the answer of the three steps, their
// errors, and no session left behind in the cache.
TEST_F(ScanCommandsTest, ReadingInOneCallAnswersAsTheThreeSteps) {
    for (const char* kind : {"grey", "colour", "ccitt-g4"}) {
        const std::string pdf = sheet(kind);
        ASSERT_TRUE(call("scan_extract", {{"pdfPath", pdf}}).ok());
        ASSERT_TRUE(call("scan_align", {{"pdfPath", pdf}, {"template", tmpl()}}).ok());
        auto stepwise = call("scan_decode", {{"pdfPath", pdf}, {"template", tmpl()}, {"blankPath", nullptr}});
        ASSERT_TRUE(stepwise.ok()) << stepwise.error();
        // The stepwise decode has just ended its session, so this call has no earlier page or
        // alignment to lean on and must do all three steps itself.
        auto whole = call("scan_decode", {{"pdfPath", pdf}, {"template", tmpl()}, {"blankPath", nullptr}, {"extract", true}});
        ASSERT_TRUE(whole.ok()) << whole.error();
        EXPECT_EQ(*whole, *stepwise) << kind;
        auto counted = call("scan_decode", {{"pdfPath", pdf}, {"template", tmpl()}, {"blankPath", nullptr},
                                            {"extract", true}, {"pageCount", true}});
        ASSERT_TRUE(counted.ok()) << counted.error();
        // `page_count` is the one member that `pageCount` adds. It is checked against the command
        // that counts pages, then erased so that the rest can be compared with the stepwise answer
        // as a whole.
        EXPECT_EQ((*counted)["page_count"], *call("pdf_page_count", {{"pdfPath", pdf}})) << kind;
        counted->erase("page_count");
        EXPECT_EQ(*counted, *stepwise) << kind;
        // Asks for a decode without `extract`: had either one-call read left a session in the
        // cache, this would find it and not answer that extraction is missing.
        expect_error("scan_decode", {{"pdfPath", pdf}, {"template", tmpl()}, {"blankPath", nullptr}},
                     "scan_extract must run before scan_decode");
    }
    // The failures of extraction and alignment, with their kinds.
    const std::string broken = (dir_->path() / "broken.pdf").string();
    testing::write_file(broken, "not a pdf");
    json two_marks = tmpl();
    // After the first erase the fourth mark moves down to index 2, so erasing index 2 twice
    // removes the last two. Marks 0 and 1 remain, one short of the three that alignment needs.
    two_marks["fiducials"].erase(2);
    two_marks["fiducials"].erase(2);
    const struct { std::string pdf; json tmpl; const char* first_step; } failures[] = {
        {broken, tmpl(), "scan_extract"},
        {sheet("grey"), two_marks, "scan_align"},
    };
    // For each failure, the one-call read and the separate steps must give the same message and
    // error kind. The stepwise side stops at the first step that fails: extraction for the broken
    // file, alignment for the template with two marks.
    for (const auto& f : failures) {
        auto one = call("scan_decode", {{"pdfPath", f.pdf}, {"template", f.tmpl}, {"blankPath", nullptr}, {"extract", true}});
        ASSERT_FALSE(one.ok());
        auto step = call("scan_extract", {{"pdfPath", f.pdf}});
        if (step.ok()) step = call("scan_align", {{"pdfPath", f.pdf}, {"template", f.tmpl}});
        ASSERT_FALSE(step.ok()) << f.first_step;
        EXPECT_EQ(one.error(), step.error()) << f.first_step;
        EXPECT_EQ(one.error_kind(), step.error_kind()) << f.first_step;
        (void)call("scan_decode", {{"pdfPath", f.pdf}, {"template", f.tmpl}, {"blankPath", nullptr}});
    }
}

TEST_F(ScanCommandsTest, SessionLifecycleErrors) {
    const std::string pdf = sheet("grey");
    expect_error("scan_align", {{"pdfPath", pdf}, {"template", tmpl()}}, "scan_extract must run before scan_align");
    expect_error("scan_decode", {{"pdfPath", pdf}, {"template", tmpl()}, {"blankPath", nullptr}},
                 "scan_extract must run before scan_decode");
    ASSERT_TRUE(call("scan_extract", {{"pdfPath", pdf}}).ok());
    ASSERT_TRUE(call("scan_extract", {{"pdfPath", pdf}}).ok());
    // The key is the path text as given: another spelling is another session.
    expect_error("scan_align", {{"pdfPath", "/" + pdf}, {"template", tmpl()}}, "scan_extract must run before scan_align");
    // A failed alignment leaves the session as it was.
    json two_marks = tmpl();
    two_marks["fiducials"].erase(2);
    two_marks["fiducials"].erase(2);
    // The session survives this failure but must not count as aligned, which the next decode shows
    // by asking for scan_align.
    expect_error("scan_align", {{"pdfPath", pdf}, {"template", two_marks}}, "template needs at least 3 fiducials to align");
    // Decoding an unaligned session fails and still ends it.
    expect_error("scan_decode", {{"pdfPath", pdf}, {"template", tmpl()}, {"blankPath", nullptr}},
                 "scan_align must run before scan_decode");
    // The same call as before, with another answer: the first decode found a session without
    // alignment, this one finds no session at all. A caller must go back to scan_extract after any
    // such failure, not just to scan_align.
    expect_error("scan_decode", {{"pdfPath", pdf}, {"template", tmpl()}, {"blankPath", nullptr}},
                 "scan_extract must run before scan_decode");
    // Extract, align, decode with a blank page that cannot be used yet.
    ASSERT_TRUE(call("scan_extract", {{"pdfPath", pdf}}).ok());
    ASSERT_TRUE(call("scan_align", {{"pdfPath", pdf}, {"template", tmpl()}}).ok());
    auto decoded = call("scan_decode", {{"pdfPath", pdf}, {"template", tmpl()}, {"blankPath", "/nowhere/blank.png"}});
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    // An unusable blank page does not fail the read. The status tells the caller, and all three
    // fields are still delivered.
    EXPECT_EQ((*decoded)["blank_status"], "failed");
    EXPECT_EQ((*decoded)["fields"].size(), 3u);
}

TEST_F(ScanCommandsTest, PoisonedCacheFailsSessionCommandsOnly) {
    const std::string pdf = sheet("grey");
    state.scan_sessions.poison();
    // No sheet was extracted in this test, yet align and decode below report the poisoned cache
    // and not a missing scan_extract: the state of the lock is checked before the session is
    // looked up.
    expect_error("scan_extract", {{"pdfPath", pdf}}, "scan session cache poisoned");
    expect_error("scan_align", {{"pdfPath", pdf}, {"template", tmpl()}}, "scan session cache poisoned");
    expect_error("scan_decode", {{"pdfPath", pdf}, {"template", tmpl()}, {"blankPath", nullptr}}, "scan session cache poisoned");
    EXPECT_TRUE(call("pdf_page_count", {{"pdfPath", pdf}}).ok());
    EXPECT_TRUE(call("get_page_preview", {{"pdfPath", pdf}}).ok());
}

TEST_F(ScanCommandsTest, PreviewKeepsThePagesPixelFormatAndSizeUnlessAskedSmaller) {
    // A null `scale` means that the argument is left out of the call. Scaled sides are rounded to
    // the nearest pixel, halves up: 1654 × 0.25 = 413.5 gives 414, 2338 × 0.25 = 584.5 gives 585,
    // and 1241 × 0.5 = 620.5 gives 621. No side goes below 1 px, so a scale of 1e-9 still yields a
    // 1 × 1 image.
    struct Case {
        const char* kind;
        nlohmann::json scale;
        std::uint32_t channels, width, height;
    };
    // The grey sheet is 1654 × 2338 px, the colour one 1241 × 1754 px.
    for (const auto& c : {Case{"grey", nullptr, 1, 1654, 2338}, Case{"colour", nullptr, 3, 1241, 1754},
                          Case{"grey", 1.0, 1, 1654, 2338}, Case{"grey", 0.25, 1, 414, 585},
                          Case{"colour", 0.5, 3, 621, 877}, Case{"grey", 1e-9, 1, 1, 1}}) {
        nlohmann::json args = {{"pdfPath", sheet(c.kind)}};
        if (!c.scale.is_null()) args["scale"] = c.scale;
        auto preview = call("get_page_preview", args);
        ASSERT_TRUE(preview.ok()) << preview.error();
        auto png = base64_decode_strict(preview->get<std::string>());
        ASSERT_TRUE(png);
        ASSERT_EQ(omr::sniff_image_format(png->data(), png->size()), omr::ImageFormat::Png);
        omr::Image image;
        ASSERT_TRUE(omr::decode_image(png->data(), png->size(), image).ok());
        EXPECT_EQ(image.channels, c.channels) << c.kind << " " << c.scale;
        EXPECT_EQ(image.width, c.width) << c.kind << " " << c.scale;
        EXPECT_EQ(image.height, c.height) << c.kind << " " << c.scale;
    }
    // The lower bound is excluded and the upper one included: 0.0 is refused here, while 1.0 was
    // accepted above. Enlarging is refused, not clamped to full size.
    for (const double bad : {0.0, -0.5, 1.5}) {
        expect_error("get_page_preview", {{"pdfPath", sheet("grey")}, {"scale", bad}},
                     "invalid args `scale` for command `get_page_preview`: expected a number above 0 and at most 1");
    }
    EXPECT_TRUE(state.scan_sessions.lock().value()->empty());  // previews leave the cache alone
}

TEST_F(ScanCommandsTest, RefineMarkerPointSnapsToTheNearestMark) {
    const std::string pdf = sheet("grey");  // 200 dpi: page pixels are template units
    const omr::Template t = synth::sheet_template();
    auto on_mark = call("refine_marker_point", {{"pdfPath", pdf}, {"x", t.fiducials[0].x + 12}, {"y", t.fiducials[0].y - 9}, {"searchRadius", 60}});
    ASSERT_TRUE(on_mark.ok()) << on_mark.error();
    EXPECT_NEAR((*on_mark)["x"].get<double>(), t.fiducials[0].x, 1.0);
    EXPECT_NEAR((*on_mark)["y"].get<double>(), t.fiducials[0].y, 1.0);
    // Clicked on a bubble: the fallback takes the nearest blob of any shape.
    const omr::Point bubble = omr::bubble_centre(t.fields[0], 0, 5);
    // The small radius keeps the search close to the clicked bubble, so that the fallback has that
    // bubble to find and not a marker elsewhere on the page.
    auto on_bubble = call("refine_marker_point", {{"pdfPath", pdf}, {"x", bubble.x + 2}, {"y", bubble.y}, {"searchRadius", 12}});
    ASSERT_TRUE(on_bubble.ok());
    EXPECT_NEAR((*on_bubble)["x"].get<double>(), bubble.x, 2.0);
    // A window wholly off the page holds no blob. (Plain paper rarely gives null: the window's Otsu
    // level splits even scanner noise into specks.)
    auto nothing = call("refine_marker_point", {{"pdfPath", pdf}, {"x", -500}, {"y", 1000}, {"searchRadius", 30}});
    // With x at -500 and a radius of 30 the window ends at -470, left of the page edge. Finding
    // nothing is a successful answer holding null, so callers must test for null before they read
    // x and y.
    ASSERT_TRUE(nothing.ok());
    EXPECT_TRUE(nothing->is_null());
}

TEST_F(ScanCommandsTest, BadFilesAreErrorsAndTheHostKeepsServing) {
    testing::TempDir dir;
    testing::write_file(dir / "not.pdf", "%PDF-1.7 nonsense");
    for (const char* name : {"scan_extract", "pdf_page_count", "get_page_preview"}) {
        auto answer = call(name, {{"pdfPath", dir / "not.pdf"}});
        ASSERT_FALSE(answer.ok()) << name;
        // rfind with position 0 can match only at the start, so this tests the prefix and leaves
        // the rest of the message, the cause, open.
        EXPECT_EQ(answer.error().rfind("failed to load pdf: ", 0), 0u) << answer.error();
    }
    // Sent to the same dispatcher after the three failed loads: a bad file must not keep it from
    // answering for a good one.
    auto count = call("pdf_page_count", {{"pdfPath", sheet("grey")}});
    ASSERT_TRUE(count.ok());
    EXPECT_EQ(*count, 1);
}

}  // namespace
}  // namespace lumora::host
