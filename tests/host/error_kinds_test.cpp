// Error kinds as the commands answer them: each fault a caller must tell apart carries its kind
// beside the unchanged text, and the wire form puts it next to "error" ("errorKind", and for a
// failed alignment "errorDetail" with the marks found of the template's).
#include <gtest/gtest.h>

#include <set>
#include <string_view>

#include <sys/stat.h>

#include "corpus.hpp"
#include "host/dispatcher.hpp"
#include "host/error_fields.hpp"
#include "host/test_dir.hpp"
#include "omr/image_pdf_fixture.hpp"

namespace lumora::host {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using testing::TempDir;

// Each test gets its own dispatcher and temporary folder, makes its files there, then checks the
// answer of a command run through `call_and_wait`.
class ErrorKinds : public ::testing::Test {
protected:
    // `dispatcher` is built from `state` and `events`, so both must stay declared above it:
    // members are constructed in this order and destroyed in reverse.
    ManagedState state;
    NullEventSink events;
    Dispatcher dispatcher{state, events};
    TempDir dir;

    // The answer as both transports put it on the wire (without the bridge's id).
    json wire(const char* name, const json& args) {
        auto answer = dispatcher.call_and_wait(name, args);
        // EXPECT, not ASSERT, because a fatal assertion cannot be used in a function that returns
        // a value. After an unexpected success the message stays null, and a later `value()` on it
        // throws, which ends the test.
        EXPECT_FALSE(answer.ok()) << name << " answered " << answer->dump();
        ordered_json message;
        if (!answer.ok()) put_error(message, answer.failure());
        // Converted to plain `json` so that comparisons do not depend on the order of keys.
        return json(message);
    }
};

TEST_F(ErrorKinds, ReadingFaultsCarryTheirKind) {
    testing::write_file(dir / "text.pdf", "just some text, no PDF here\n");
    // Nothing opens this pipe for writing, so a blocking open for reading would hang the test
    // instead of failing it.
    ASSERT_EQ(::mkfifo((dir / "fifo.pdf").c_str(), 0600), 0);
    // The page keeps its `/Im0` entry, but the entry now leads to a form, so there is an XObject
    // and still no image.
    testing::write_pdf(dir / "form.pdf", testing::PdfImage{}, 1, [](QPDF& pdf, QPDFObjectHandle& page) {
        auto form = QPDFObjectHandle::newStream(&pdf, "");
        form.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
        page.getKey("/Resources").getKey("/XObject").replaceKey("/Im0", form);
    });
    // Two pixels of 4 bits make one byte per row, and two rows make the two bytes given: the data
    // has the right length and only the depth is unusual.
    testing::write_pdf(dir / "nibbles.pdf",
                       {"<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 4 >>",
                        "xx"});
    // The first byte, 'n' (0x6E), has 14 in its low four bits where a zlib header needs 8, so
    // inflating fails at the start.
    testing::write_pdf(dir / "flate.pdf",
                       {"<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /Filter /FlateDecode >>", "not zlib"});
    testing::write_pdf(dir / "empty.pdf", testing::PdfImage{}, 0);
    {
        // qpdf keeps the file names it is given: they must outlive the writer.
        const std::string form = dir / "form.pdf", locked = dir / "locked.pdf";
        QPDF plain;
        plain.processFile(form.c_str());
        QPDFWriter writer(plain, locked.c_str());
        // The source is form.pdf, which unlocked answers `no_page_image`; expecting
        // `password_protected` for the copy shows that the lock is reported first.
        writer.setR6EncryptionParameters("secret", "owner", true, true, true, true, true, true, qpdf_r3p_full, true);
        writer.write();
    }
    const struct {
        const char* file;
        const char* kind;
    } cases[] = {
        {"empty.pdf", "no_pages"},            {"locked.pdf", "password_protected"},
        {"missing.pdf", "file_not_found"},    {"text.pdf", "unreadable_pdf"},
        {"fifo.pdf", "not_a_regular_file"},   {"form.pdf", "no_page_image"},
        {"nibbles.pdf", "unsupported_image"}, {"flate.pdf", "damaged_image"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const json answer = wire("scan_extract", {{"pdfPath", dir / c.file}});
        // The empty default makes a missing kind show up as a mismatch with the whole answer
        // printed, not as an exception.
        EXPECT_EQ(answer.value("errorKind", ""), c.kind) << answer.dump();
        EXPECT_FALSE(answer.contains("errorDetail"));
    }
    // The page count reads the same files the same way.
    EXPECT_EQ(wire("pdf_page_count", {{"pdfPath", dir / "text.pdf"}}).value("errorKind", ""), "unreadable_pdf");
}

TEST_F(ErrorKinds, AFailedAlignmentCountsTheMarksFound) {
    synth::CorpusOptions options;
    options.count = 1;
    ASSERT_TRUE(synth::write_corpus(dir / "sheets", options).ok());
    const json tmpl = json::parse(testing::read_file(dir / "sheets/template.json"));
    // A white page the size of the sheet: none of the four corner marks is there.
    const std::uint32_t width = tmpl["page_width"], height = tmpl["page_height"];
    // One 0xFF byte per pixel is white in 8-bit gray. The cast widens the product before it can
    // wrap in 32 bits.
    testing::write_pdf(dir / "white.pdf",
                       {"<< /Type /XObject /Subtype /Image /Width " + std::to_string(width) + " /Height " +
                            std::to_string(height) + " /ColorSpace /DeviceGray /BitsPerComponent 8 >>",
                        std::string(std::size_t(width) * height, '\xff')});
    // Extraction must succeed first, so that the failure below comes from the alignment and not
    // from reading the PDF.
    ASSERT_TRUE(dispatcher.call_and_wait("scan_extract", {{"pdfPath", dir / "white.pdf"}}).ok());
    const json answer = wire("scan_align", {{"pdfPath", dir / "white.pdf"}, {"template", tmpl}});
    // `rfind` at position 0 is a prefix test; which mark is named first is left open.
    EXPECT_EQ(answer["error"].get<std::string>().rfind("could not locate fiducial '", 0), 0u) << answer.dump();
    EXPECT_EQ(answer.value("errorKind", ""), "alignment_failed");
    EXPECT_EQ(answer["errorDetail"], (json{{"found", 0}, {"total", 4}}));
}

TEST_F(ErrorKinds, AnItemInTheWayIsTaken) {
    const std::string input = dir / "in", output = dir / "out";
    std::filesystem::create_directories(input);
    std::filesystem::create_directories(output);
    // A successful filing takes the sheet out of the input folder, so each call writes it anew.
    // Otherwise the second call would lack its PDF and not reach the collision.
    const auto file = [&] {
        testing::write_file(input + "/sheet.pdf", "%PDF-1.4 sheet");
        return dispatcher.call_and_wait("finalize_scan", {{"pdfPath", input + "/sheet.pdf"}, {"outputFolder", output},
                                                          {"decision", "pending"}, {"resultJson", "{}"},
                                                          {"windowShortName", "W"}, {"formatShortName", "F"},
                                                          {"scannedAt", "2025-01-31T09:05:07.123Z"}});
    };
    ASSERT_TRUE(file().ok());
    // The same file name and `scannedAt` give the same stem: colons and the dot become
    // underscores, as in `09:05:07.123Z` to `09_05_07_123Z`.
    const auto again = file();
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), "item already exists: sheet_2025-01-31T09_05_07_123Z");
    EXPECT_EQ(again.error_kind(), ErrorKind::ItemTaken);
}

TEST(ErrorFields, AnErrorOfNoKindIsItsTextAlone) {
    ordered_json message;
    put_error(message, fail("command nope not found"));
    EXPECT_EQ(message.dump(), R"({"error":"command nope not found"})");
    ordered_json taken;
    put_error(taken, fail(ErrorKind::ItemTaken, "item already exists: a"));
    EXPECT_EQ(taken.dump(), R"({"error":"item already exists: a","errorKind":"item_taken"})");
    // Every kind but the generic one has a wire name of its own.
    std::set<std::string_view> names;
    // The bounds rely on `AlignmentFailed` being the first kind after the generic one and
    // `DiskFull` the last; a kind added after `DiskFull` would go unchecked until the bound is
    // moved.
    for (int k = int(ErrorKind::AlignmentFailed); k <= int(ErrorKind::DiskFull); ++k) {
        const auto name = error_kind_name(ErrorKind(k));
        EXPECT_FALSE(name.empty()) << k;
        names.insert(name);
    }
    // Two kinds sharing a name would collapse in the set and make it too small. The count equals
    // the value of `DiskFull` only while the kinds are numbered from 1 without gaps.
    EXPECT_EQ(names.size(), std::size_t(ErrorKind::DiskFull));
}

}  // namespace
}  // namespace lumora::host
