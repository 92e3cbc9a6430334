// scan_decode with a blank page: the reference is prepared once and shared, blank_status tells what
// became of it, and bad blank files never make the decode fail.
#include <gtest/gtest.h>

#include "corpus.hpp"
#include "host/commands/blank_commands.hpp"
#include "host/dispatcher.hpp"
#include "host/test_dir.hpp"
#include "omr/image/image_codec.hpp"
#include "pdf_writer.hpp"
#include "render.hpp"
#include "sheet_layout.hpp"

namespace lumora::host {
namespace {

using nlohmann::json;

// Each decode here sends scan_extract, scan_align and scan_decode in turn through a dispatcher
// over a state that belongs to one test, so its blank_references map starts empty. The test files
// are made once for the suite and only read afterwards; altered templates are copies in memory.
// The tests look at three places: the blank_status and reader of the answer, the entries left in
// the map under the blank's path, and what is printed to stderr.
class BlankDecode : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new testing::TempDir();
        synth::CorpusOptions options;
        options.count = 1;
        options.seed = 21;
        options.dpi = 150;  // another resolution than the 200 dpi blank
        options.rotation = -1.0;
        ASSERT_TRUE(synth::write_corpus(dir_->path().string(), options).ok());
        // The same blank wrapped in a PDF, as a server may hand it out.
        std::string png = testing::read_file(*dir_ / "blank.png");
        omr::Image blank;
        ASSERT_TRUE(omr::decode_image(reinterpret_cast<const std::uint8_t*>(png.data()), png.size(), blank).ok());
        auto encoded = synth::encode_page(blank, synth::Encoding::FlateGrey, 90);
        ASSERT_TRUE(encoded.ok());
        ASSERT_TRUE(synth::write_image_pdf(*dir_ / "blank.pdf", {*encoded}, 200).ok());
        testing::write_file(*dir_ / "junk", "neither a PDF nor an image");
        // A blank of another size than the template's page: the same sheet at 150 dpi.
        auto small = omr::encode_png(synth::render_sheet(synth::sheet_template(), nullptr, 0.75));
        ASSERT_TRUE(small.ok());
        testing::write_file(*dir_ / "blank-150.png", *small);
    }
    static void TearDownTestSuite() { delete dir_; }

    // Parsed afresh on each call, so a test can change its copy without touching the template that
    // the other tests read.
    static json tmpl() { return json::parse(testing::read_file(*dir_ / "template.json")); }
    static json expected() { return json::parse(testing::read_file(*dir_ / "expected.json"))[0]["values"]; }

    // Uses EXPECT rather than ASSERT because a fatal assertion can only return from a void
    // function. A failed extract or align is reported, and the decode is still sent.
    Answer decode(const json& blank_path, const json& templ = tmpl()) {
        const std::string pdf = *dir_ / "sheet-0001.pdf";
        EXPECT_TRUE(dispatcher.call_and_wait("scan_extract", {{"pdfPath", pdf}}).ok());
        EXPECT_TRUE(dispatcher.call_and_wait("scan_align", {{"pdfPath", pdf}, {"template", templ}}).ok());
        return dispatcher.call_and_wait("scan_decode", {{"pdfPath", pdf}, {"template", templ}, {"blankPath", blank_path}});
    }

    ManagedState state;
    NullEventSink events;
    // Built from the two members above, so it has to stay declared after them; it is then also
    // destroyed before them.
    Dispatcher dispatcher{state, events};
    static testing::TempDir* dir_;
};
testing::TempDir* BlankDecode::dir_ = nullptr;

TEST_F(BlankDecode, PngAndPdfBlanksPrepareAlikeAndReadTheSheet) {
    for (const char* name : {"blank.png", "blank.pdf", "blank-150.png"}) {
        auto answer = decode(*dir_ / name);
        ASSERT_TRUE(answer.ok()) << answer.error();
        EXPECT_EQ((*answer)["blank_status"], "used") << name;
        for (const auto& field : (*answer)["fields"]) {
            EXPECT_EQ(field["reader"], "blankdiff") << name;
            // The expected value is looked up by field id, so the order of the fields in the
            // answer does not matter.
            EXPECT_EQ(field["value"], expected()[field["field_id"].get<std::string>()]) << name;
            EXPECT_FALSE(field["flagged"].get<bool>()) << name;
        }
    }
    auto entries = state.blank_references.lock();
    ASSERT_TRUE(entries);
    // One entry for each path: blank.png and blank.pdf show the same sheet and still count as two,
    // which makes three with blank-150.png.
    EXPECT_EQ((*entries)->size(), 3u);
}

TEST_F(BlankDecode, TheFirstTemplateFixesTheReference) {
    ASSERT_TRUE(decode(*dir_ / "blank.png").ok());
    // Keeps the first decode's entry to compare with the one found after the second. The result of
    // lock() is a temporary that ends with this statement, so it is not held while the next decode
    // runs.
    const auto first = (*state.blank_references.lock())->at(*dir_ / "blank.png");
    json renamed = tmpl();
    // Only the id changes and the box stays where it was, so a different reader for this field
    // comes from the lookup by id.
    renamed["fields"][0]["id"] = "not_in_the_reference";
    auto answer = decode(*dir_ / "blank.png", renamed);
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ((*state.blank_references.lock())->at(*dir_ / "blank.png"), first);
    // The renamed field has no lattice in the reference: the next reader takes it.
    EXPECT_NE((*answer)["fields"][0]["reader"], "blankdiff");
    // This field kept its id, so the reference made with the first template still serves it.
    EXPECT_EQ((*answer)["fields"][1]["reader"], "blankdiff");
}

TEST_F(BlankDecode, BadBlanksReadWithoutAndSayFailed) {
    struct Case {
        std::string path;
        json templ;
        // The start of the expected stderr text, not all of it: the junk case stops before the
        // image reader's own message.
        std::string line;
    };
    json off_page = tmpl();
    off_page["fields"][2]["top_left"] = {{"x", 2000}, {"y", 2500}};
    off_page["fields"][2]["bottom_right"] = {{"x", 2200}, {"y", 2900}};
    json no_columns = tmpl();
    no_columns["fields"][1]["columns"] = 0;
    const Case cases[] = {
        {*dir_ / "junk", tmpl(),
         "[blank_reference] could not load blank " + (*dir_ / "junk") + ": " + (*dir_ / "junk") +
             " is neither a PDF nor a readable image: "},
        {*dir_ / "missing.png", tmpl(), "[blank_reference] could not load blank " + (*dir_ / "missing.png") + ": failed to read "},
        {*dir_ / "blank.png", off_page,
         "[blank_reference] could not prepare blank " + (*dir_ / "blank.png") + ": could not fit lattice for field paper\n"},
        {*dir_ / "blank.pdf", no_columns,
         "[blank_reference] could not prepare blank " + (*dir_ / "blank.pdf") + ": could not fit lattice for field booklet\n"},
    };
    for (const auto& c : cases) {
        ::testing::internal::CaptureStderr();
        auto answer = decode(c.path, c.templ);
        // Ends the capture before the first ASSERT, which could otherwise leave the test with
        // stderr still redirected.
        const std::string err = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(answer.ok()) << answer.error();
        EXPECT_EQ((*answer)["blank_status"], "failed") << c.path;
        EXPECT_EQ(err.rfind(c.line, 0), 0u) << err;
        // The capture spans all three commands, so this also requires that extract and align print
        // nothing.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        for (const auto& field : (*answer)["fields"]) EXPECT_NE(field["reader"], "blankdiff");
    }
    EXPECT_TRUE((*state.blank_references.lock())->empty());  // failures leave no entry
}

}  // namespace
}  // namespace lumora::host
