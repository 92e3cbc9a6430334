// The template of a sheet format and the B-copy masking configuration, as the UI sends them.
// Parsing follows the rules the UI relies on: flexible numbers (a JSON number or a numeric string),
// counts (unsigned 32-bit integers), records as objects (unknown keys ignored) or as arrays in
// declaration order, and error texts worded like the deserializer the UI has always seen.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace lumora::omr {

// A position in template units (pixels of the page image the template was designed on).
struct Point {
    double x = 0;
    double y = 0;
};

struct Fiducial {
    std::string id;
    double x = 0;
    double y = 0;
    double error_zone = 0;
};

struct DigitGridField {
    std::string type;
    std::string id;
    std::uint32_t columns = 0;
    std::uint32_t rows = 0;
    double bubble_width = 0;
    Point top_left;
    Point bottom_right;
    std::optional<std::vector<std::string>> labels;
    std::optional<std::string> system_label;

    bool is_digit_grid() const { return type == "digit_grid"; }
};

struct Template {
    double page_width = 0;
    double page_height = 0;
    std::vector<Fiducial> fiducials;
    std::vector<DigitGridField> fields;
};

enum class MaskPosition { Top, Bottom };

struct BCopyMaskConfig {
    // Share of the page height banded on a B copy's first page; clamped to [0, 1] where used.
    // Its JSON key is "pagesToMask", which the stored templates and the UI send.
    double maskFraction = 0;
    MaskPosition maskPosition = MaskPosition::Top;
    std::uint32_t pagesPerBCopy = 0;  // 0 disables B-copy masking
};

Result<Template> parse_template(const nlohmann::json& value);
Result<Point> parse_point(const nlohmann::json& value);
Result<Fiducial> parse_fiducial(const nlohmann::json& value);
Result<DigitGridField> parse_digit_grid_field(const nlohmann::json& value);
// JSON null gives no configuration.
Result<std::optional<BCopyMaskConfig>> parse_bcopy(const nlohmann::json& value);

// Centre of the bubble in column `column`, row `row` (both from 0), in template units.
Point bubble_centre(const DigitGridField& field, std::uint32_t column, std::uint32_t row);

// Label of row `row`: its decimal index when the field has no label list, else the list's entry;
// none when the list is shorter than the row index.
std::optional<std::string> row_label(const DigitGridField& field, std::uint32_t row);

}  // namespace lumora::omr
