// A small answer sheet for alignment tests: four square corner marks and bubble grids drawn with
// printed outlines, laid on the page through any template-to-page transform, optionally with a
// mark left out, and then turned by quarter turns as a sheet fed sideways or upside down.
#pragma once

#include <algorithm>
#include <map>
#include <optional>
#include <string>

#include "omr/ascii_image.hpp"
#include "omr/image/image.hpp"
#include "omr/image/quarter_turn.hpp"
#include "omr/records.hpp"
#include "omr/sheet_drawing.hpp"
#include "omr/template.hpp"

namespace lumora::omr::testing {

inline constexpr double kSheetWidth = 400, kSheetHeight = 560, kMarkSide = 24;

// One field: `columns` × `rows` bubbles of 20 units at a pitch of 30, top-left bubble at (x, y).
inline DigitGridField small_field(const std::string& id, std::uint32_t columns, std::uint32_t rows, double x, double y,
                                  std::optional<std::vector<std::string>> labels = std::nullopt) {
    DigitGridField f;
    f.type = "digit_grid";
    f.id = id;
    f.columns = columns;
    f.rows = rows;
    f.bubble_width = 20;
    f.top_left = {x, y};
    f.bottom_right = {x + 30.0 * (columns - 1), y + 30.0 * (rows - 1)};
    f.labels = std::move(labels);
    return f;
}

inline Template small_sheet_template(std::vector<DigitGridField> fields) {
    Template t;
    t.page_width = kSheetWidth;
    t.page_height = kSheetHeight;
    t.fiducials = {{"top_left", 40, 40, 30}, {"top_right", 360, 40, 30}, {"bottom_left", 40, 520, 30},
                   {"bottom_right", 360, 520, 30}};
    t.fields = std::move(fields);
    return t;
}

struct SheetDrawing {
    Affine transform;                                  // template units → page pixels
    std::uint32_t width = 400, height = 560;           // page before any turn
    std::map<std::string, std::string> marked;         // field id → marked row per column ('_' none)
    std::vector<std::string> left_out;                 // fiducial ids not printed
    bool print_bubbles = true;
    int turns = 0;                                     // clockwise quarter turns after drawing
};

inline Image draw_small_sheet(const Template& t, const SheetDrawing& d) {
    Image page(d.width, d.height, 1, 255);
    const double scale = d.transform.x_scale();
    const auto at = [&](Point p) { return Point{d.transform.map_x(p.x, p.y), d.transform.map_y(p.x, p.y)}; };
    for (const auto& f : t.fiducials) {
        if (std::find(d.left_out.begin(), d.left_out.end(), f.id) != d.left_out.end()) continue;
        const Point p = at({f.x, f.y});
        lumora::testing::fill_square(page, p.x, p.y, kMarkSide * scale);
    }
    for (const auto& field : t.fields) {
        const auto marks = d.marked.find(field.id);
        for (std::uint32_t c = 0; c < field.columns; ++c) {
            for (std::uint32_t r = 0; r < field.rows; ++r) {
                const Point p = at(bubble_centre(field, c, r));
                const double radius = field.bubble_width / 2 * scale;
                if (d.print_bubbles) grey_ring(page, p.x, p.y, radius, 80);
                if (marks != d.marked.end() && c < marks->second.size() && marks->second[c] == char('0' + r)) {
                    grey_disc(page, p.x, p.y, 0.8 * radius, 40);
                }
            }
        }
    }
    if (d.turns == 0) return page;
    Image turned;
    turn_image(page, d.turns, turned);
    return turned;
}

}  // namespace lumora::omr::testing
