/*
 * Turns JSON values into the records of a sheet template and the B-copy configuration, and works
 * out bubble positions and row labels from a parsed grid field. Each record parser opens a
 * RecordReader on its value, takes the fields in a fixed order through TRY_ASSIGN, and hands each
 * one to a small parser for a number, count, text, nested record or list. The first failure ends
 * the parse, and its text reaches the caller unchanged, without the path to the field. Parsing
 * settles types, the range of counts and the known enum words; it does not judge whether sizes or
 * coordinates are sensible.
 */
#include "omr/template.hpp"

#include <charconv>
#include <cmath>
#include <limits>

namespace lumora::omr {
namespace {

using nlohmann::json;

// Prints the shortest text that reads back as the same double. NaN and the infinities are handled
// first, since the suffix step below would otherwise turn "inf" into "inf.0".
std::string format_float(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    std::string text(buf, end);
    // A whole number comes out of to_chars without a point, so 5.0 would read like an integer: "5"
    // becomes "5.0", while "1e+300" already has its `e` and stays.
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

// How the deserializer names an unexpected value: "integer `5`", "string \"a\"", "map" ...
std::string describe(const json& v) {
    switch (v.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        case json::value_t::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
        case json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
        case json::value_t::number_float: return "floating point `" + format_float(v.get<double>()) + "`";
        // Wrapping the text in a json value and dumping it adds the quotes and escapes inner
        // quotes and control characters.
        case json::value_t::string: return "string " + json(v.get_ref<const std::string&>()).dump();
        case json::value_t::array: return "sequence";
        case json::value_t::object: return "map";
        default: return "unexpected value";
    }
}

Error invalid_type(const json& v, const std::string& expected) {
    return fail("invalid type: " + describe(v) + ", expected " + expected);
}

// Decimal floating-point literal as the UI's numeric strings are read: optional sign, digits with an
// optional point (at least one digit), optional exponent; or inf, infinity, nan. No white space.
std::optional<double> parse_float_literal(const std::string& text) {
    std::size_t i = 0;
    bool negative = false;
    // The sign is taken off here because from_chars refuses a leading plus, and is put back at the
    // end: "-.5" is read as 0.5 and returned as -0.5. A second sign stays in the body and fails
    // the digit test.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const std::string body = text.substr(i);
    auto lower = body;
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "inf" || lower == "infinity") {
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    if (lower == "nan") return std::numeric_limits<double>::quiet_NaN();

    // The whole grammar is checked before converting, because from_chars is content with a valid
    // prefix. Digits on both sides of the point go into one counter, so "5." and ".5" pass.
    std::size_t j = 0, digits = 0;
    while (j < body.size() && std::isdigit(static_cast<unsigned char>(body[j]))) ++j, ++digits;
    if (j < body.size() && body[j] == '.') {
        ++j;
        while (j < body.size() && std::isdigit(static_cast<unsigned char>(body[j]))) ++j, ++digits;
    }
    // Refuses the empty string, a lone sign, "." and "e5". Later code can therefore read body[0].
    if (digits == 0) return std::nullopt;
    if (j < body.size() && (body[j] == 'e' || body[j] == 'E')) {
        ++j;
        if (j < body.size() && (body[j] == '+' || body[j] == '-')) ++j;
        std::size_t exp_digits = 0;
        while (j < body.size() && std::isdigit(static_cast<unsigned char>(body[j]))) ++j, ++exp_digits;
        if (exp_digits == 0) return std::nullopt;
    }
    // Anything left over refuses the text: "1.2.3" stops at the second point, "12 " at the space.
    if (j != body.size()) return std::nullopt;

    double value = 0;
    // from_chars does not take a leading point without digits before it in every library; prefix a 0.
    std::string digits_text = body[0] == '.' ? "0" + body : body;
    auto [ptr, ec] = std::from_chars(digits_text.data(), digits_text.data() + digits_text.size(), value);
    if (ec == std::errc::result_out_of_range) {
        // Too large gives infinity, too small gives zero, as a float parser rounds.
        const auto e = digits_text.find_first_of("eE");
        const bool huge = e != std::string::npos && digits_text[e + 1] != '-';
        value = huge ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (ec != std::errc() || ptr != digits_text.data() + digits_text.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

// Strings may also spell infinity or NaN, so a successful result is not necessarily finite. A
// string that does not parse and a value of another type get different error texts.
Result<double> flexible_number(const json& v) {
    if (v.is_number()) return v.get<double>();
    if (v.is_string()) {
        if (auto parsed = parse_float_literal(v.get_ref<const std::string&>())) return *parsed;
        return fail("invalid float literal");
    }
    return fail("data did not match any variant of untagged enum StringOrF64");
}

// Stricter than flexible_number: the string "3" and the float 3.0 are both type errors, while an
// integer outside 0 to 4294967295 is a value error.
Result<std::uint32_t> count(const json& v) {
    if (v.is_number_unsigned() || v.is_number_integer()) {
        // is_number_integer is true for unsigned values too. One beyond the signed 64-bit range
        // turns negative in this test and is refused here; the message still shows it correctly,
        // because describe reads it by its stored type.
        if (v.is_number_integer() && v.get<std::int64_t>() < 0) {
            return fail("invalid value: " + describe(v) + ", expected u32");
        }
        // Compared at 64 bits before narrowing; otherwise 4294967296 would wrap to 0 and pass.
        const auto n = v.get<std::uint64_t>();
        if (n > std::numeric_limits<std::uint32_t>::max()) return fail("invalid value: " + describe(v) + ", expected u32");
        return static_cast<std::uint32_t>(n);
    }
    return invalid_type(v, "u32");
}

Result<std::string> text(const json& v) {
    if (v.is_string()) return v.get<std::string>();
    return invalid_type(v, "a string");
}

// Gives access to a record's fields by name (object form) or by position (array form).
class RecordReader {
public:
    // Checks the shape only. An array must hold between required_count and field_count elements:
    // for DigitGridField, with 7 and 9, an array of 6 or of 10 fails. An object is accepted
    // whatever its keys, and a missing one shows up later in `required`.
    static Result<RecordReader> open(const json& v, const char* name, std::size_t field_count,
                                     std::size_t required_count) {
        const std::string expected = std::string("struct ") + name;
        if (v.is_object()) return RecordReader(v, name, field_count);
        if (!v.is_array()) return invalid_type(v, expected);
        if (v.size() < required_count) {
            return fail("invalid length " + std::to_string(v.size()) + ", expected " + expected + " with " +
                        std::to_string(field_count) + " elements");
        }
        if (v.size() > field_count) {
            return fail("invalid length " + std::to_string(v.size()) + ", expected fewer elements in array");
        }
        return RecordReader(v, name, field_count);
    }

    // The field's value, or nullptr when it is absent.
    const json* find(const char* key, std::size_t index) const {
        // A member that is present but null gives a pointer to the null value, not nullptr, so
        // optional fields have to test for both.
        if (value_->is_object()) {
            auto it = value_->find(key);
            return it == value_->end() ? nullptr : &*it;
        }
        return index < value_->size() ? &(*value_)[index] : nullptr;
    }

    // Absence is reported by field name; a null counts as present and goes to `parse`, which
    // decides what to say about it. `parse` must return something convertible to Result<T>.
    template <class T, class Parse>
    Result<T> required(const char* key, std::size_t index, Parse parse) const {
        const json* v = find(key, index);
        if (!v) return fail(std::string("missing field `") + key + "`");
        return parse(*v);
    }

private:
    RecordReader(const json& v, const char* name, std::size_t field_count)
        : value_(&v), name_(name), field_count_(field_count) {}
    // Borrowed, not copied: the JSON value must outlive the reader and the pointers `find`
    // returns.
    const json* value_;
    const char* name_;
    std::size_t field_count_;
};

// Stops at the first bad item and drops those already parsed, so callers get a full list or an
// error. An empty array gives an empty list.
template <class T, class Parse>
Result<std::vector<T>> list_of(const json& v, Parse parse) {
    if (!v.is_array()) return invalid_type(v, "a sequence");
    std::vector<T> out;
    out.reserve(v.size());
    for (const auto& item : v) {
        auto parsed = parse(item);
        if (!parsed) return Error{parsed.error()};
        out.push_back(std::move(parsed).value());
    }
    return out;
}

// Evaluates `expr` once and moves its value into `target`, or returns the error from the enclosing
// function, which must itself return a Result. The error is wrapped anew because a Result of one
// type does not convert to a Result of another.
#define TRY_ASSIGN(target, expr)                    \
    do {                                            \
        auto try_result_ = (expr);                  \
        if (!try_result_) return Error{try_result_.error()}; \
        target = std::move(try_result_).value();    \
    } while (0)

}  // namespace

// {"x": "12.5", "y": 3} and ["12.5", 3] both give the point (12.5, 3).
Result<Point> parse_point(const json& value) {
    auto reader = RecordReader::open(value, "Point", 2, 2);
    if (!reader) return Error{reader.error()};
    Point p;
    TRY_ASSIGN(p.x, reader->required<double>("x", 0, flexible_number));
    TRY_ASSIGN(p.y, reader->required<double>("y", 1, flexible_number));
    return p;
}

// The numbers passed to `required` are the places in the array form, so reordering them changes
// what existing arrays mean.
Result<Fiducial> parse_fiducial(const json& value) {
    auto reader = RecordReader::open(value, "Fiducial", 4, 4);
    if (!reader) return Error{reader.error()};
    Fiducial f;
    TRY_ASSIGN(f.id, reader->required<std::string>("id", 0, text));
    TRY_ASSIGN(f.x, reader->required<double>("x", 1, flexible_number));
    TRY_ASSIGN(f.y, reader->required<double>("y", 2, flexible_number));
    TRY_ASSIGN(f.error_zone, reader->required<double>("error_zone", 3, flexible_number));
    return f;
}

// `type` may be any string here; is_digit_grid is what tells the kinds apart.
Result<DigitGridField> parse_digit_grid_field(const json& value) {
    // The last two fields are optional, so the array form may stop after the seventh.
    auto reader = RecordReader::open(value, "DigitGridField", 9, 7);
    if (!reader) return Error{reader.error()};
    DigitGridField f;
    TRY_ASSIGN(f.type, reader->required<std::string>("type", 0, text));
    TRY_ASSIGN(f.id, reader->required<std::string>("id", 1, text));
    TRY_ASSIGN(f.columns, reader->required<std::uint32_t>("columns", 2, count));
    TRY_ASSIGN(f.rows, reader->required<std::uint32_t>("rows", 3, count));
    TRY_ASSIGN(f.bubble_width, reader->required<double>("bubble_width", 4, flexible_number));
    TRY_ASSIGN(f.top_left, reader->required<Point>("top_left", 5, parse_point));
    TRY_ASSIGN(f.bottom_right, reader->required<Point>("bottom_right", 6, parse_point));
    // Null counts as absent, which lets an array give null in eighth place and still carry a
    // system_label in ninth. An empty list is kept as a list, and row_label treats that
    // differently from none.
    if (const json* labels = reader->find("labels", 7); labels && !labels->is_null()) {
        TRY_ASSIGN(f.labels, (list_of<std::string>(*labels, text)));
    }
    if (const json* system_label = reader->find("system_label", 8); system_label && !system_label->is_null()) {
        TRY_ASSIGN(f.system_label, text(*system_label));
    }
    return f;
}

Result<Template> parse_template(const json& value) {
    auto reader = RecordReader::open(value, "Template", 4, 4);
    if (!reader) return Error{reader.error()};
    Template t;
    TRY_ASSIGN(t.page_width, reader->required<double>("page_width", 0, flexible_number));
    TRY_ASSIGN(t.page_height, reader->required<double>("page_height", 1, flexible_number));
    // `required` passes its parser only the value, so the lambda binds the item parser that
    // list_of also needs.
    TRY_ASSIGN(t.fiducials, reader->required<std::vector<Fiducial>>("fiducials", 2, [](const json& v) {
        return list_of<Fiducial>(v, parse_fiducial);
    }));
    TRY_ASSIGN(t.fields, reader->required<std::vector<DigitGridField>>("fields", 3, [](const json& v) {
        return list_of<DigitGridField>(v, parse_digit_grid_field);
    }));
    return t;
}

// Success has two forms, an empty optional for null and a filled one for a record. The optional is
// spelled out in each return because the language will not chain two user-defined conversions to
// reach the Result.
Result<std::optional<BCopyMaskConfig>> parse_bcopy(const json& value) {
    if (value.is_null()) return std::optional<BCopyMaskConfig>{};
    auto reader = RecordReader::open(value, "BCopyMaskConfig", 3, 3);
    if (!reader) return Error{reader.error()};
    BCopyMaskConfig c;
    // Only a JSON number is taken; a numeric string, fine for template coordinates, is a type
    // error here.
    TRY_ASSIGN(c.maskFraction, reader->required<double>("pagesToMask", 0, [](const json& v) -> Result<double> {
        if (v.is_number()) return v.get<double>();
        return invalid_type(v, "f64");
    }));
    TRY_ASSIGN(c.maskPosition,
               reader->required<MaskPosition>("maskPosition", 1, [](const json& v) -> Result<MaskPosition> {
                   if (!v.is_string()) return invalid_type(v, "enum MaskPosition");
                   const auto& s = v.get_ref<const std::string&>();
                   if (s == "top") return MaskPosition::Top;
                   if (s == "bottom") return MaskPosition::Bottom;
                   return fail("unknown variant `" + s + "`, expected `top` or `bottom`");
               }));
    TRY_ASSIGN(c.pagesPerBCopy, reader->required<std::uint32_t>("pagesPerBCopy", 2, count));
    return std::optional<BCopyMaskConfig>(c);
}

// The corner points are themselves bubble centres, so n columns span n - 1 gaps. With 5 columns
// from x = 100 to x = 180 the pitch is 20, and column 3 lies at 160. Indices are not checked: one
// past the grid extrapolates at the same pitch.
Point bubble_centre(const DigitGridField& field, std::uint32_t column, std::uint32_t row) {
    // A single column has no gap to divide by, so its pitch is 0 and the centre stays at top_left.
    const double pc = field.columns > 1 ? (field.bottom_right.x - field.top_left.x) / (field.columns - 1.0) : 0.0;
    const double pr = field.rows > 1 ? (field.bottom_right.y - field.top_left.y) / (field.rows - 1.0) : 0.0;
    return {field.top_left.x + column * pc, field.top_left.y + row * pr};
}

// Without a list, row 7 is "7". With three labels, row 2 gets the last one and row 3 gets none,
// with no fallback to the index.
std::optional<std::string> row_label(const DigitGridField& field, std::uint32_t row) {
    if (!field.labels) return std::to_string(row);
    if (row < field.labels->size()) return (*field.labels)[row];
    return std::nullopt;
}

}  // namespace lumora::omr
