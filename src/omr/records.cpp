/*
 * Turns the reading records into JSON whose keys come out in the order they are added, because
 * ordered_json keeps insertion order. Larger records call the converters of the records they hold:
 * a decode result lists its fields, a field its columns, a column its bubbles. Reordering the
 * assignments here changes the output.
 */
#include "omr/records.hpp"

#include <cmath>

namespace lumora::omr {

// Pixel length of one template unit along x, rotation included: a = 3 and d = 4 give 5, where a
// alone would give 3.
double Affine::x_scale() const { return std::sqrt(a * a + d * d); }

ordered_json to_json(const LocatedFiducial& r) {
    ordered_json j;
    j["id"] = r.id;
    j["x_px"] = r.x_px;
    j["y_px"] = r.y_px;
    return j;
}

namespace {
// The element type picks the to_json overload. Order is kept, and an empty vector becomes an empty
// array, not null.
template <class T>
ordered_json list(const std::vector<T>& items) {
    ordered_json::array_t out;
    out.reserve(items.size());
    for (const auto& item : items) out.push_back(to_json(item));
    return out;
}
}  // namespace

ordered_json to_json(const AlignmentResult& r) {
    ordered_json j;
    j["fiducials"] = list(r.fiducials);
    j["confidence"] = r.confidence;
    return j;
}

ordered_json to_json(const BubbleReading& r) {
    // A sheet has hundreds of these: the members go straight into a sized object, in order.
    ordered_json::object_t j;
    j.reserve(4);
    j.emplace_back("row", r.row);
    j.emplace_back("fill_ratio", r.fill_ratio);
    j.emplace_back("x_px", r.x_px);
    j.emplace_back("y_px", r.y_px);
    return j;
}

ordered_json to_json(const ColumnReading& r) {
    ordered_json j;
    j["column"] = r.column;
    // An unset optional is written as null, so a blank column still carries both keys.
    j["selected_row"] = r.selected_row ? ordered_json(*r.selected_row) : ordered_json(nullptr);
    j["selected_label"] = r.selected_label ? ordered_json(*r.selected_label) : ordered_json(nullptr);
    j["bubbles"] = list(r.bubbles);
    return j;
}

ordered_json to_json(const FieldReading& r) {
    ordered_json j;
    j["field_id"] = r.field_id;
    j["value"] = r.value;
    j["computed_value"] = r.computed_value;
    j["confidence"] = r.confidence;
    j["flagged"] = r.flagged;
    j["columns"] = list(r.columns);
    j["reader"] = r.reader;
    return j;
}

const char* blank_status_text(BlankStatus s) {
    switch (s) {
        case BlankStatus::Used: return "used";
        case BlankStatus::Failed: return "failed";
        // None leaves the switch and shares the final return.
        case BlankStatus::None: break;
    }
    return "none";
}

ordered_json to_json(const DecodeResult& r) {
    ordered_json j;
    j["alignment_confidence"] = r.alignment_confidence;
    j["fiducials"] = list(r.fiducials);
    j["fields"] = list(r.fields);
    j["blank_status"] = blank_status_text(r.blank_status);
    return j;
}

ordered_json to_json(const std::optional<MarkerPoint>& r) {
    if (!r) return nullptr;
    ordered_json j;
    j["x"] = r->x;
    j["y"] = r->y;
    return j;
}

}  // namespace lumora::omr
