/*
 * Checks the reading of templates and mask settings from JSON, the placing and labelling of
 * bubbles, and the JSON text written for results. The parsing tests start from one valid sample,
 * change a single value and compare either the parsed record or the exact error text. Failures
 * come back as a result holding a message, so a test checks ok() before it reads the value. The
 * geometry and output tests build their records directly and need no parsing.
 */
#include "omr/template.hpp"

#include <gtest/gtest.h>

#include "omr/records.hpp"

namespace lumora::omr {
namespace {

using nlohmann::json;

json sample_template() {
    // The sample mixes the accepted forms on purpose: numbers as numbers or as strings, fiducials
    // and points as objects or as arrays. Each call parses afresh, so a test may alter its copy
    // freely.
    return json::parse(R"({
      "page_width": 850, "page_height": "1100", "pages_to_mask": 2,
      "fiducials": [{"id": "tl", "x": 40, "y": "40", "error_zone": 30}, ["tr", 810, 40, 30]],
      "fields": [
        {"type": "digit_grid", "id": "roll", "columns": 3, "rows": 10, "bubble_width": "18.5",
         "top_left": {"x": 100, "y": 200}, "bottom_right": [160, 380], "system_label": "roll_number"},
        {"type": "text", "id": "name", "columns": 1, "rows": 1, "bubble_width": 1,
         "top_left": [0, 0], "bottom_right": [0, 0], "labels": null}
      ]})");
}

TEST(TemplateParse, AcceptsObjectAndArrayFormsWithFlexibleNumbers) {
    auto t = parse_template(sample_template());
    ASSERT_TRUE(t.ok()) << t.error();
    EXPECT_EQ(t->page_width, 850);
    EXPECT_EQ(t->page_height, 1100);
    ASSERT_EQ(t->fiducials.size(), 2u);
    EXPECT_EQ(t->fiducials[1].id, "tr");
    EXPECT_EQ(t->fiducials[1].x, 810);
    ASSERT_EQ(t->fields.size(), 2u);
    EXPECT_EQ(t->fields[0].bubble_width, 18.5);
    // An array point is read in the order x, y, so [160, 380] gives y = 380.
    EXPECT_EQ(t->fields[0].bottom_right.y, 380);
    EXPECT_EQ(t->fields[0].system_label, "roll_number");
    // Labels left out, as in this field, must stay distinguishable from an empty list, because the
    // two label rows differently.
    EXPECT_FALSE(t->fields[0].labels.has_value());
    EXPECT_FALSE(t->fields[1].is_digit_grid());
}

TEST(TemplateParse, StringAndNumberWidthsGiveTheSameTemplate) {
    auto a = sample_template();
    auto b = sample_template();
    a["page_width"] = "850";
    b["page_width"] = 850;
    EXPECT_EQ(parse_template(a)->page_width, parse_template(b)->page_width);
}

struct BadCase {
    const char* what;
    const char* pointer;  // JSON pointer of the value to replace (or remove, for a null replacement)
    json replacement;
    const char* message;
};

// Each BadCase runs as a test of its own, so one wrong message does not hide the others.
class TemplateErrors : public ::testing::TestWithParam<BadCase> {};

TEST_P(TemplateErrors, AreWordedAsTheUiExpects) {
    const auto& c = GetParam();
    json t = sample_template();
    const json::json_pointer ptr(c.pointer);
    // A discarded value stands for removal, since null is itself a replacement worth testing: a
    // null number and a missing key give different messages.
    if (c.replacement.is_discarded()) {
        // Erasing needs the enclosing object and the last part of the pointer. For "/fields" the
        // parent pointer is empty and refers to the whole template.
        t[ptr.parent_pointer()].erase(ptr.back());
    } else {
        t[ptr] = c.replacement;
    }
    auto parsed = parse_template(t);
    // Stops here if parsing succeeded, since there would be no error to read below.
    ASSERT_FALSE(parsed.ok()) << c.what;
    EXPECT_EQ(parsed.error(), c.message) << c.what;
}

// The texts are compared whole, so any rewording in the parser shows up here. Counts are stricter
// than measures: "6" and 6.0 are refused as a column count, while a width may be a string.
// 4294967296 is 2^32, one more than a u32 can hold. Arrays that are too short and too long have
// separate messages.
INSTANTIATE_TEST_SUITE_P(
    Cases, TemplateErrors,
    ::testing::Values(
        BadCase{"non-numeric string", "/page_width", "wide", "invalid float literal"},
        BadCase{"string with spaces", "/page_width", " 850", "invalid float literal"},
        BadCase{"boolean number", "/page_height", true, "data did not match any variant of untagged enum StringOrF64"},
        BadCase{"null number", "/fiducials/0/x", nullptr, "data did not match any variant of untagged enum StringOrF64"},
        BadCase{"float count", "/fields/0/columns", 6.0, "invalid type: floating point `6.0`, expected u32"},
        BadCase{"string count", "/fields/0/columns", "6", "invalid type: string \"6\", expected u32"},
        BadCase{"negative count", "/fields/0/rows", -1, "invalid value: integer `-1`, expected u32"},
        BadCase{"count over u32", "/fields/0/rows", 4294967296LL, "invalid value: integer `4294967296`, expected u32"},
        BadCase{"missing field", "/fiducials/0/error_zone", json(json::value_t::discarded), "missing field `error_zone`"},
        BadCase{"missing top level", "/fields", json(json::value_t::discarded), "missing field `fields`"},
        BadCase{"text id as number", "/fiducials/0/id", 5, "invalid type: integer `5`, expected a string"},
        BadCase{"labels not a list", "/fields/0/labels", "0123", "invalid type: string \"0123\", expected a sequence"},
        BadCase{"short point array", "/fields/0/top_left", json::array({1}),
                "invalid length 1, expected struct Point with 2 elements"},
        BadCase{"long point array", "/fields/0/top_left", json::array({1, 2, 3}),
                "invalid length 3, expected fewer elements in array"},
        BadCase{"fiducials not a list", "/fiducials", json::object(), "invalid type: map, expected a sequence"}));

TEST(TemplateParse, RejectsNonRecords) {
    EXPECT_EQ(parse_template(json("x")).error(), "invalid type: string \"x\", expected struct Template");
    EXPECT_EQ(parse_template(json(nullptr)).error(), "invalid type: null, expected struct Template");
}

TEST(TemplateParse, FlexibleNumberLiterals) {
    // A leading plus sign, a missing digit on one side of the point and either case of the
    // exponent letter are all accepted.
    const std::pair<const char*, double> cases[] = {{"850", 850}, {"-2.5", -2.5}, {"+3", 3}, {".5", 0.5},
                                                    {"5.", 5},    {"1e3", 1000},  {"2E-1", 0.2}};
    for (const auto& [text, expected] : cases) {
        json t = sample_template();
        t["page_width"] = text;
        auto parsed = parse_template(t);
        ASSERT_TRUE(parsed.ok()) << text << ": " << parsed.error();
        EXPECT_DOUBLE_EQ(parsed->page_width, expected) << text;
    }
    // A literal needs at least one digit before any exponent and digits after it; hexadecimal and
    // decimal commas are refused.
    for (const char* bad : {"", ".", "1e", "0x10", "1,5", "e5"}) {
        json t = sample_template();
        t["page_width"] = bad;
        EXPECT_EQ(parse_template(t).error(), "invalid float literal") << bad;
    }
}

TEST(BCopyParse, NullObjectAndErrors) {
    // Null is a successful parse that holds no settings, so the outer result is ok and the inner
    // optional is empty.
    EXPECT_FALSE(parse_bcopy(json(nullptr))->has_value());
    // The unknown key "x" must not make parsing fail.
    auto c = parse_bcopy(json::parse(R"({"pagesToMask": 0.4, "maskPosition": "bottom", "pagesPerBCopy": 2, "x": 1})"));
    ASSERT_TRUE(c.ok()) << c.error();
    // The first star unwraps the result and the arrow the optional. The JSON key pagesToMask fills
    // maskFraction.
    EXPECT_DOUBLE_EQ((*c)->maskFraction, 0.4);
    EXPECT_EQ((*c)->maskPosition, MaskPosition::Bottom);
    EXPECT_EQ((*c)->pagesPerBCopy, 2u);
    // The array form takes the values in the order pagesToMask, maskPosition, pagesPerBCopy, and a
    // zero page count parses.
    EXPECT_TRUE(parse_bcopy(json::parse(R"([1, "top", 0])")).ok());
    EXPECT_EQ(parse_bcopy(json::parse(R"({"pagesToMask": 1, "maskPosition": "left", "pagesPerBCopy": 1})")).error(),
              "unknown variant `left`, expected `top` or `bottom`");
    // Numbers here must be real JSON numbers, unlike template widths, which may be strings.
    EXPECT_EQ(parse_bcopy(json::parse(R"({"pagesToMask": "1", "maskPosition": "top", "pagesPerBCopy": 1})")).error(),
              "invalid type: string \"1\", expected f64");
    EXPECT_EQ(parse_bcopy(json::parse(R"({"pagesToMask": 1, "maskPosition": "top"})")).error(),
              "missing field `pagesPerBCopy`");
}

DigitGridField grid(std::uint32_t columns, std::uint32_t rows, Point tl, Point br) {
    DigitGridField f;
    f.type = "digit_grid";
    f.columns = columns;
    f.rows = rows;
    f.top_left = tl;
    f.bottom_right = br;
    return f;
}

TEST(BubbleGeometry, CentresFollowThePitch) {
    const auto f = grid(3, 10, {100, 200}, {160, 380});
    // The pitch is the span divided by one less than the count: (160 - 100) / 2 = 30 across and
    // (380 - 200) / 9 = 20 down. Column 1, row 3 is therefore at 100 + 30 = 130 and 200 + 60 =
    // 260.
    const struct { std::uint32_t c, r; double x, y; } cases[] = {
        {0, 0, 100, 200}, {2, 9, 160, 380}, {1, 3, 130, 260}};
    for (const auto& c : cases) {
        const Point p = bubble_centre(f, c.c, c.r);
        EXPECT_DOUBLE_EQ(p.x, c.x);
        EXPECT_DOUBLE_EQ(p.y, c.y);
    }
    // A single bubble sits at top_left whatever bottom_right says.
    const Point single = bubble_centre(grid(1, 1, {5, 7}, {90, 90}), 0, 0);
    // With one column and one row, count minus one is zero, so the pitch cannot come from that
    // division.
    EXPECT_DOUBLE_EQ(single.x, 5);
    EXPECT_DOUBLE_EQ(single.y, 7);
    // bottom_right left of top_left: column 0 is the rightmost column.
    EXPECT_DOUBLE_EQ(bubble_centre(grid(3, 1, {160, 0}, {100, 0}), 2, 0).x, 100);
}

// Without a list the row index itself is the label. Once a list exists, even an empty one, a row
// beyond its end has no label and does not fall back to the index.
TEST(RowLabels, IndexWithoutListListAsGiven) {
    auto f = grid(1, 10, {0, 0}, {0, 90});
    EXPECT_EQ(row_label(f, 3), "3");
    f.labels = std::vector<std::string>{};
    EXPECT_EQ(row_label(f, 3), std::nullopt);
    f.labels = std::vector<std::string>{"A", "B"};
    EXPECT_EQ(row_label(f, 1), "B");
    EXPECT_EQ(row_label(f, 2), std::nullopt);
}

TEST(OutputRecords, KeepTheirKeyOrder) {
    DecodeResult r;
    r.alignment_confidence = 0.5;
    r.fiducials = {{"tl", 1.5, 2}};
    FieldReading field{"roll", "1_", "1_", 0.9, true, {}, "read"};
    field.columns.push_back(ColumnReading{0, 1, "1", {{0, 0.1, 3, 4}}});
    // A column with no selection must write null for its row and label and an empty bubble list,
    // keeping every key present.
    field.columns.push_back(ColumnReading{1, std::nullopt, std::nullopt, {}});
    r.fields = {field};
    r.blank_status = BlankStatus::Failed;
    // Comparing the dumped text checks the order as well as the values; sorted keys would put
    // blank_status first. Whole doubles keep their decimal, so 2 is written as 2.0.
    EXPECT_EQ(to_json(r).dump(),
              R"({"alignment_confidence":0.5,"fiducials":[{"id":"tl","x_px":1.5,"y_px":2.0}],)"
              R"("fields":[{"field_id":"roll","value":"1_","computed_value":"1_","confidence":0.9,"flagged":true,)"
              R"("columns":[{"column":0,"selected_row":1,"selected_label":"1","bubbles":[{"row":0,"fill_ratio":0.1,)"
              R"("x_px":3.0,"y_px":4.0}]},{"column":1,"selected_row":null,"selected_label":null,"bubbles":[]}],)"
              R"("reader":"read"}],"blank_status":"failed"})");
    EXPECT_EQ(to_json(AlignmentResult{{}, 1}).dump(), R"({"fiducials":[],"confidence":1.0})");
    // An absent marker is written as a bare null, not as an empty object.
    EXPECT_EQ(to_json(std::optional<MarkerPoint>{}).dump(), "null");
    EXPECT_EQ(to_json(std::optional<MarkerPoint>{MarkerPoint{1, 2}}).dump(), R"({"x":1.0,"y":2.0})");
}

}  // namespace
}  // namespace lumora::omr
