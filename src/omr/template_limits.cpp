/*
 * Compares a parsed template with the bounds in TemplateLimits and returns the first breach as
 * text. The page size is checked first, because the coordinate box and the largest bubble and
 * search sizes are derived from it. The counts of fiducials and fields follow, so the loops over
 * them stay short; then come the entries themselves, and last the sum of bubbles over the fields.
 */
#include "omr/template_limits.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace lumora::omr {
namespace {

using L = TemplateLimits;

// std::to_string gives six decimals: 20000 arrives as "20000.000000", loses its trailing zeros and
// then the point. The point stops the erasing, so the zeros of the whole part survive.
std::string number_text(double v) {
    if (!std::isfinite(v)) return std::isnan(v) ? "NaN" : (v > 0 ? "inf" : "-inf");
    std::string text = std::to_string(v);
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
    return text;
}

Status check_text(const std::string& what, const std::string& text) {
    if (text.size() > L::kMaxTextBytes) {
        return fail(what + ": " + std::to_string(text.size()) + " bytes, at most " + std::to_string(L::kMaxTextBytes));
    }
    return ok_status();
}

// The box that coordinates must lie in: the page, widened by one page side on every edge. A
// template without a page size is held to the largest page.
struct Box {
    double width, height;
    // On a page 1654 wide, x may run from -1654 to 3308. NaN and infinities fail.
    Status check(const std::string& what, const Point& p) const {
        const bool inside = std::isfinite(p.x) && std::isfinite(p.y) && p.x >= -width && p.x <= 2 * width &&
                            p.y >= -height && p.y <= 2 * height;
        if (inside) return ok_status();
        return fail(what + ": (" + number_text(p.x) + ", " + number_text(p.y) + ") lies far off the page");
    }
};

Status check_size(const std::string& what, double v, double most) {
    if (std::isfinite(v) && v >= 0 && v <= most) return ok_status();
    return fail(what + ": " + number_text(v) + ", expected 0 to " + number_text(most));
}

Status check_field(const DigitGridField& f, const Box& box) {
    // The id is quoted before its own length is checked, so only its first 64 bytes go into the
    // error text.
    const std::string what = "field `" + f.id.substr(0, 64) + "`";
    if (auto ok = check_text(what + " id", f.id); !ok) return ok;
    if (auto ok = check_text(what + " type", f.type); !ok) return ok;
    if (f.columns > L::kMaxColumns) {
        return fail(what + ": " + std::to_string(f.columns) + " columns, at most " + std::to_string(L::kMaxColumns));
    }
    if (f.rows > L::kMaxRows) {
        return fail(what + ": " + std::to_string(f.rows) + " rows, at most " + std::to_string(L::kMaxRows));
    }
    // Both sides may be within their limits and the grid still too large: 50 × 50 gives 2500 and
    // passes, 100 × 26 gives 2600 and fails.
    if (std::uint64_t(f.columns) * f.rows > L::kMaxBubblesPerField) {
        return fail(what + ": " + std::to_string(std::uint64_t(f.columns) * f.rows) + " bubbles, at most " +
                    std::to_string(L::kMaxBubblesPerField));
    }
    // For a page of 1654 × 2338 the widest bubble is 2338 / 20 = 116.9 units; 0 is accepted.
    if (auto ok = check_size(what + " bubble_width", f.bubble_width, std::max(box.width, box.height) * L::kMaxBubbleShare);
        !ok) {
        return ok;
    }
    if (auto ok = box.check(what + " top_left", f.top_left); !ok) return ok;
    if (auto ok = box.check(what + " bottom_right", f.bottom_right); !ok) return ok;
    if (f.labels) {
        if (f.labels->size() > L::kMaxLabels) {
            return fail(what + ": " + std::to_string(f.labels->size()) + " labels, at most " +
                        std::to_string(L::kMaxLabels));
        }
        for (const auto& label : *f.labels) {
            if (auto ok = check_text(what + " label", label); !ok) return ok;
        }
    }
    if (f.system_label) return check_text(what + " system_label", *f.system_label);
    return ok_status();
}

}  // namespace

Status check_template_limits(const Template& tmpl) {
    if (auto ok = check_size("page_width", tmpl.page_width, L::kMaxPageSide); !ok) return ok;
    if (auto ok = check_size("page_height", tmpl.page_height, L::kMaxPageSide); !ok) return ok;
    // A page side of 0 passes the size check and means no size is given; 20000 then stands in for
    // it, here and in the shares below.
    const Box box{tmpl.page_width > 0 ? tmpl.page_width : L::kMaxPageSide,
                  tmpl.page_height > 0 ? tmpl.page_height : L::kMaxPageSide};
    if (tmpl.fiducials.size() > L::kMaxFiducials) {
        return fail(std::to_string(tmpl.fiducials.size()) + " fiducials, at most " + std::to_string(L::kMaxFiducials));
    }
    if (tmpl.fields.size() > L::kMaxFields) {
        return fail(std::to_string(tmpl.fields.size()) + " fields, at most " + std::to_string(L::kMaxFields));
    }
    for (const auto& f : tmpl.fiducials) {
        const std::string what = "fiducial `" + f.id.substr(0, 64) + "`";
        if (auto ok = check_text(what + " id", f.id); !ok) return ok;
        if (auto ok = box.check(what, Point{f.x, f.y}); !ok) return ok;
        const double most = std::max(box.width, box.height) * L::kMaxSearchShare;
        if (auto ok = check_size(what + " error_zone", f.error_zone, most); !ok) return ok;
    }
    // The sum cannot overflow: at most 64 fields of at most 2500 bubbles are added. Four full
    // fields reach 10000 and pass; one more bubble fails.
    std::uint64_t bubbles = 0;
    for (const auto& f : tmpl.fields) {
        if (auto ok = check_field(f, box); !ok) return ok;
        bubbles += std::uint64_t(f.columns) * f.rows;
    }
    if (bubbles > L::kMaxBubbles) {
        return fail(std::to_string(bubbles) + " bubbles in all fields, at most " + std::to_string(L::kMaxBubbles));
    }
    return ok_status();
}

}  // namespace lumora::omr
