/*
 * Defines the one synthetic sheet in template units and turns a template into JSON. The page size
 * and fiducial positions follow from the layout constants, while the three digit grids share their
 * top edge, pitches and bubble width and differ in left edge and column count.
 */
#include "sheet_layout.hpp"

#include <cmath>

namespace lumora::synth {
namespace {

// The corners are the positions of the first and last bubble, not the grid's outer edge, hence one
// pitch fewer than there are columns or rows. Roll runs from 300 to 300 + 9 × 44 = 696, which
// leaves room before booklet starts at 800.
omr::DigitGridField digit_grid(const char* id, const char* system_label, std::uint32_t columns, double left) {
    constexpr double kTop = 520, kColumnPitch = 44, kRowPitch = 46, kBubble = 28;
    omr::DigitGridField f;
    f.type = "digit_grid";
    f.id = id;
    f.columns = columns;
    f.rows = 10;
    f.bubble_width = kBubble;
    f.top_left = {left, kTop};
    f.bottom_right = {left + (columns - 1) * kColumnPitch, kTop + 9 * kRowPitch};
    f.system_label = system_label;
    return f;
}

}  // namespace

omr::Template sheet_template() {
    omr::Template t;
    t.page_width = std::round(kPageWidthInches * kDesignDpi);
    // The page comes to 1654 by 2338 units; rounding removes any floating-point residue from the
    // inches.
    t.page_height = std::round(kPageHeightInches * kDesignDpi);
    // Marks sit well inside the page so that a sheet fed 150 units off its place keeps them on the scan.
    const double inset = kFiducialInset, right = t.page_width - inset, bottom = t.page_height - inset;
    t.fiducials = {{"top_left", inset, inset, kFiducialErrorZone},
                   {"top_right", right, inset, kFiducialErrorZone},
                   {"bottom_left", inset, bottom, kFiducialErrorZone},
                   {"bottom_right", right, bottom, kFiducialErrorZone}};
    t.fields = {digit_grid("roll", "roll_number", 10, 300), digit_grid("booklet", "booklet_number", 8, 800),
                digit_grid("paper", "question_paper_id", 6, 1200)};
    return t;
}

// Keys come out in the order they are assigned here, because ordered_json keeps insertion order.
nlohmann::ordered_json template_json(const omr::Template& tmpl) {
    nlohmann::ordered_json j;
    j["page_width"] = tmpl.page_width;
    j["page_height"] = tmpl.page_height;
    j["fiducials"] = nlohmann::ordered_json::array();
    for (const auto& f : tmpl.fiducials) {
        j["fiducials"].push_back({{"id", f.id}, {"x", f.x}, {"y", f.y}, {"error_zone", f.error_zone}});
    }
    j["fields"] = nlohmann::ordered_json::array();
    for (const auto& f : tmpl.fields) {
        nlohmann::ordered_json field;
        field["type"] = f.type;
        field["id"] = f.id;
        field["columns"] = f.columns;
        field["rows"] = f.rows;
        field["bubble_width"] = f.bubble_width;
        field["top_left"] = {{"x", f.top_left.x}, {"y", f.top_left.y}};
        field["bottom_right"] = {{"x", f.bottom_right.x}, {"y", f.bottom_right.y}};
        field["labels"] = nullptr;
        // Both branches must have the same type; a default-built ordered_json is written as null.
        field["system_label"] = f.system_label ? nlohmann::ordered_json(*f.system_label) : nlohmann::ordered_json();
        j["fields"].push_back(field);
    }
    j["total_sheets"] = 1;
    return j;
}

}  // namespace lumora::synth
