// Records the reading commands answer with. Key order in JSON is fixed: the UI stores these
// records unchanged inside item records and shows them to reviewers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace lumora::omr {

using ordered_json = nlohmann::ordered_json;

// Affine map from template units to page-image pixels: x' = a·x + b·y + c, y' = d·x + e·y + f.
struct Affine {
    double a = 1, b = 0, c = 0, d = 0, e = 1, f = 0;

    double map_x(double x, double y) const { return a * x + b * y + c; }
    double map_y(double x, double y) const { return d * x + e * y + f; }
    double x_scale() const;  // sqrt(a² + d²)
};

struct LocatedFiducial {
    std::string id;
    double x_px = 0;
    double y_px = 0;
};

struct AlignmentResult {
    std::vector<LocatedFiducial> fiducials;
    double confidence = 0;
};

struct BubbleReading {
    std::uint32_t row = 0;
    double fill_ratio = 0;
    double x_px = 0;
    double y_px = 0;
};

struct ColumnReading {
    std::uint32_t column = 0;
    std::optional<std::uint32_t> selected_row;
    std::optional<std::string> selected_label;
    std::vector<BubbleReading> bubbles;
};

struct FieldReading {
    std::string field_id;
    std::string value;
    std::string computed_value;
    double confidence = 0;
    bool flagged = false;
    std::vector<ColumnReading> columns;
    std::string reader;  // "read", "selfreg" or "blankdiff"
};

enum class BlankStatus { None, Used, Failed };

struct DecodeResult {
    double alignment_confidence = 0;
    std::vector<LocatedFiducial> fiducials;
    std::vector<FieldReading> fields;
    BlankStatus blank_status = BlankStatus::None;
};

struct MarkerPoint {
    double x = 0;
    double y = 0;
};

ordered_json to_json(const LocatedFiducial& r);
ordered_json to_json(const AlignmentResult& r);
ordered_json to_json(const BubbleReading& r);
ordered_json to_json(const ColumnReading& r);
ordered_json to_json(const FieldReading& r);
ordered_json to_json(const DecodeResult& r);
ordered_json to_json(const std::optional<MarkerPoint>& r);  // null when no mark was found
const char* blank_status_text(BlankStatus s);

}  // namespace lumora::omr
