/*
 * Draws an answer sheet in memory as a grey or RGB image, from a template and an optional
 * description of how it was filled in. Canvas treats each shape as a coverage function over pixels
 * and blends the ink in, so the drawing functions work in template units alone. The printed form
 * goes down first and the candidate's marks follow. Drop-out print puts the bubbles on a second
 * canvas, and the two are multiplied together at the end. Random detail comes from the content's
 * seed, and the order of the draws decides where later marks land.
 */
#include "render.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "rng.hpp"
#include "sheet_layout.hpp"

namespace lumora::synth {
namespace {

constexpr double kPrintInk = 70;    // printed outlines and frames
constexpr double kLabelInk = 125;   // digits printed inside the bubbles
constexpr double kTextInk = 40;

// A grey canvas addressed in template units; pixel i is centred on coordinate i / pixels_per_unit.
class Canvas {
public:
    // The canvas starts at 255 throughout, which means bare paper on the black layer and no colour
    // at all on the drop-out layer.
    Canvas(std::uint32_t w, std::uint32_t h, double k) : image_(w, h, 1, 255), k_(k) {}
    // Moves the pixels out without a copy, so it has to be the last call on a canvas.
    omr::Image take() { return std::move(image_); }

    // Calls cover(px, py) → coverage for every pixel of the bounding box given in units.
    template <class Cover>
    void paint(double x0, double y0, double x1, double y1, double ink, Cover cover) {
        // One extra pixel on each side keeps the soft edges that reach past the shape. Clipping to
        // the image leaves an empty range for a shape well off the page, which then draws nothing.
        const long i0 = std::max(0L, long(std::floor(x0 * k_)) - 1), i1 = std::min(long(image_.width) - 1, long(std::ceil(x1 * k_)) + 1);
        const long j0 = std::max(0L, long(std::floor(y0 * k_)) - 1), j1 = std::min(long(image_.height) - 1, long(std::ceil(y1 * k_)) + 1);
        for (long j = j0; j <= j1; ++j) {
            for (long i = i0; i <= i1; ++i) {
                const double c = std::clamp(cover(double(i), double(j)), 0.0, 1.0);
                if (c <= 0) continue;
                std::uint8_t& p = image_.at(std::uint32_t(i), std::uint32_t(j));
                // Ink is mixed in by coverage and kept only if the pixel gets darker. Ink 60 at
                // coverage 0.5 on paper 255 gives 157.5, stored as 158, while ink 70 over a pixel
                // already at 0 changes nothing. Overlapping shapes therefore never lighten each
                // other.
                const double v = p + (ink - p) * c;
                if (v < p) p = static_cast<std::uint8_t>(std::lround(v));
            }
        }
    }

    void rect(double x0, double y0, double x1, double y1, double ink) {
        const double a0 = x0 * k_, a1 = x1 * k_, b0 = y0 * k_, b1 = y1 * k_;
        paint(x0, y0, x1, y1, ink, [&](double i, double j) {
            // Pixel i spans i − 0.5 to i + 0.5, and coverage is the overlap in x times the overlap
            // in y. At 2 pixels per unit a bar from 10 to 10.5 runs from 20 to 21, so pixels 20
            // and 21 each get half coverage and the bar keeps its width.
            const double cx = std::clamp(std::min(i + 0.5, a1) - std::max(i - 0.5, a0), 0.0, 1.0);
            const double cy = std::clamp(std::min(j + 0.5, b1) - std::max(j - 0.5, b0), 0.0, 1.0);
            return cx * cy;
        });
    }

    void frame(double x0, double y0, double x1, double y1, double t, double ink) {
        rect(x0, y0, x1, y0 + t, ink);
        rect(x0, y1 - t, x1, y1, ink);
        rect(x0, y0, x0 + t, y1, ink);
        rect(x1 - t, y0, x1, y1, ink);
    }

    void ring(double cx, double cy, double r, double t, double ink) {
        const double pcx = cx * k_, pcy = cy * k_, pr = r * k_, half = t * k_ / 2;
        paint(cx - r - t, cy - r - t, cx + r + t, cy + r + t, ink, [&](double i, double j) {
            // The stroke is centred on the radius. At one pixel per unit and t = 2, a pixel centre
            // on the circle is fully inked, one a pixel away gets 0.5, and from 1.5 pixels away
            // there is no ink.
            return half - std::abs(std::hypot(i - pcx, j - pcy) - pr) + 0.5;
        });
    }

    void line(double x0, double y0, double x1, double y1, double t, double ink) {
        const double ax = x0 * k_, ay = y0 * k_, bx = x1 * k_, by = y1 * k_, half = t * k_ / 2;
        // The floor keeps the division below defined when both ends coincide; such a line comes
        // out as a round dot.
        const double len2 = std::max((bx - ax) * (bx - ax) + (by - ay) * (by - ay), 1e-9);
        paint(std::min(x0, x1) - t, std::min(y0, y1) - t, std::max(x0, x1) + t, std::max(y0, y1) + t, ink,
              [&](double i, double j) {
                  // s is the nearest point on the segment, 0 at the first end and 1 at the second.
                  // The clamp gives round caps, because beyond an end the distance is measured to
                  // that end point.
                  const double s = std::clamp(((i - ax) * (bx - ax) + (j - ay) * (by - ay)) / len2, 0.0, 1.0);
                  return half - std::hypot(i - (ax + s * (bx - ax)), j - (ay + s * (by - ay))) + 0.5;
              });
    }

    // A filled blob whose radius varies with the angle (`wobble` harmonics) and whose inside is
    // patchy where `patchiness` > 0, the way a pencil fills a bubble.
    void blob(double cx, double cy, double r, double ink, const double wobble[4], double patchiness, Rng& rng) {
        const double pcx = cx * k_, pcy = cy * k_, pr = r * k_;
        // Both draws are made whatever the patchiness, so clean and ragged blobs move the caller's
        // random stream on equally.
        const double phase = rng.uniform(0, 2 * std::numbers::pi);
        const std::uint64_t texture_seed = rng.next();
        paint(cx - 1.4 * r, cy - 1.4 * r, cx + 1.4 * r, cy + 1.4 * r, ink, [&](double i, double j) {
            const double a = std::atan2(j - pcy, i - pcx) + phase;
            const double radius = pr * (1 + wobble[0] * std::sin(2 * a) + wobble[1] * std::sin(3 * a) +
                                        wobble[2] * std::cos(5 * a) + wobble[3] * std::sin(7 * a));
            double c = radius - std::hypot(i - pcx, j - pcy) + 0.5;
            if (patchiness > 0 && c > 0) {
                Rng cell(texture_seed ^ (std::uint64_t(long(i)) * 0x9E3779B1ULL) ^ (std::uint64_t(long(j)) << 32));
                c *= 1 - patchiness * cell.unit();
            }
            return c;
        });
    }

    // A digit of the 5 × 7 dot font, `h` units high, centred on (cx, cy).
    void digit(char d, double cx, double cy, double h, double ink) {
        static const char* font[10][7] = {
            {"01110", "10001", "10011", "10101", "11001", "10001", "01110"},
            {"00100", "01100", "00100", "00100", "00100", "00100", "01110"},
            {"01110", "10001", "00001", "00010", "00100", "01000", "11111"},
            {"11110", "00001", "00001", "01110", "00001", "00001", "11110"},
            {"00010", "00110", "01010", "10010", "11111", "00010", "00010"},
            {"11111", "10000", "11110", "00001", "00001", "10001", "01110"},
            {"00110", "01000", "10000", "11110", "10001", "10001", "01110"},
            {"11111", "00001", "00010", "00100", "01000", "01000", "01000"},
            {"01110", "10001", "10001", "01110", "10001", "10001", "01110"},
            {"01110", "10001", "10001", "01111", "00001", "00010", "01100"}};
        if (d < '0' || d > '9') return;
        // Cells are square, so the height fixes the width: h = 14 gives cells of 2 units and a
        // digit 10 wide and 14 high.
        const double cell = h / 7, x0 = cx - 2.5 * cell, y0 = cy - 3.5 * cell;
        for (int row = 0; row < 7; ++row) {
            for (int col = 0; col < 5; ++col) {
                if (font[d - '0'][row][col] == '1') {
                    rect(x0 + col * cell, y0 + row * cell, x0 + (col + 1) * cell, y0 + (row + 1) * cell, ink);
                }
            }
        }
    }

private:
    omr::Image image_;
    double k_;
};

// `canvas` takes the black print, `bubble_canvas` the bubbles and their labels (the same canvas for
// black print; for drop-out print a layer of colour coverage, 0 being full colour).
void draw_printed_sheet(Canvas& canvas, Canvas& bubble_canvas, const omr::Template& tmpl, PrintStyle print) {
    // For drop-out print, ink 0 isn't black but full coverage in the colour layer, which
    // compose_drop_out turns into the drop-out colour.
    const double ring_ink = print == PrintStyle::Black ? kPrintInk : 0;
    const double label_ink = print == PrintStyle::Black ? kLabelInk : 0;
    for (const auto& f : tmpl.fiducials) {
        const double h = kFiducialSide / 2;
        canvas.rect(f.x - h, f.y - h, f.x + h, f.y + h, 0);
    }
    // Title bar and candidate details: thin frames and lines of "text" (short dashes).
    canvas.frame(280, 150, tmpl.page_width - 280, 260, 2, kPrintInk);
    for (double y = 185; y < 240; y += 26) {
        for (double x = 310; x < tmpl.page_width - 340; x += 38) canvas.rect(x, y, x + 26, y + 9, kTextInk);
    }
    for (const auto& field : tmpl.fields) {
        const omr::Point tl = field.top_left, br = field.bottom_right;
        const double r = field.bubble_width / 2;
        canvas.frame(tl.x - 36, tl.y - 118, br.x + 36, br.y + 52, 2, kPrintInk);
        for (std::uint32_t c = 0; c < field.columns; ++c) {
            const omr::Point top = omr::bubble_centre(field, c, 0);
            canvas.frame(top.x - 19, tl.y - 98, top.x + 19, tl.y - 52, 1.5, kPrintInk);  // write-in box
            for (std::uint32_t row = 0; row < field.rows; ++row) {
                const omr::Point p = omr::bubble_centre(field, c, row);
                bubble_canvas.ring(p.x, p.y, r, 2, ring_ink);
                bubble_canvas.digit(char('0' + row % 10), p.x, p.y, 13, label_ink);
            }
        }
    }
    // Instructions and an answer block below the grids: many small printed shapes.
    for (double y = 1120; y < 1400; y += 30) {
        for (double x = 300; x < tmpl.page_width - 320; x += 44) canvas.rect(x, y, x + 30, y + 10, kTextInk);
    }
    for (int q = 0; q < 30; ++q) {
        // Two columns of fifteen: q = 17 falls at y = 1572 and x = 960. These rings go to the
        // black canvas in either print style and come from no template field, so draw_marks
        // doesn't aim at them.
        const double y = 1480 + (q % 15) * 46, x = 360 + (q / 15) * 600;
        canvas.digit(char('0' + q % 10), x - 50, y, 16, kTextInk);
        for (int o = 0; o < 4; ++o) canvas.ring(x + o * 50, y, 13, 2, kPrintInk);
    }
}

// A tick or a cross over the bubble, drawn with a pen stroke about 0.4 to 0.6 mm wide.
void draw_stroke_mark(Canvas& canvas, double cx, double cy, double r, const MarkStyle& style, double ink, Rng& rng) {
    // Only the shape is read from the style, so size and neatness don't affect ticks and crosses.
    // A stroke mark takes four numbers from the stream where a disc takes thirty, so changing the
    // shape also moves whatever is drawn from that stream later.
    const double t = rng.uniform(2.5, 4), jx = rng.uniform(-0.15, 0.15) * r, jy = rng.uniform(-0.15, 0.15) * r;
    const double s = rng.uniform(0.85, 1.1) * r;
    cx += jx;
    cy += jy;
    if (style.shape == MarkShape::Tick) {
        canvas.line(cx - 0.6 * s, cy, cx - 0.15 * s, cy + 0.55 * s, t, ink);
        canvas.line(cx - 0.15 * s, cy + 0.55 * s, cx + 0.75 * s, cy - 0.75 * s, t, ink);
    } else {
        canvas.line(cx - 0.7 * s, cy - 0.7 * s, cx + 0.7 * s, cy + 0.7 * s, t, ink);
        canvas.line(cx - 0.7 * s, cy + 0.7 * s, cx + 0.7 * s, cy - 0.7 * s, t, ink);
    }
}

// Where the candidate's pencil goes for one bubble.
void draw_mark(Canvas& canvas, double cx, double cy, double bubble_r, const MarkStyle& style, double ink, Rng& rng) {
    if (style.shape != MarkShape::Disc) return draw_stroke_mark(canvas, cx, cy, bubble_r, style, ink, rng);
    // Neatness 0.9 leaves a sloppiness of 0.1: the radius then deviates by 0.8 %, the centre by
    // 2.2 % of the bubble radius along each axis, and each wobble term by 0.012. At neatness 1 all
    // of these are zero, though the numbers are still drawn.
    const double sloppiness = 1 - std::clamp(style.neatness, 0.0, 1.0);
    const double r = bubble_r * style.size * (1 + 0.08 * rng.normal() * sloppiness);
    const double ox = 0.22 * bubble_r * sloppiness * rng.normal(), oy = 0.22 * bubble_r * sloppiness * rng.normal();
    double wobble[4];
    for (double& w : wobble) w = 0.12 * sloppiness * rng.normal();
    canvas.blob(cx + ox, cy + oy, r, ink, wobble, 0.5 * sloppiness, rng);
}


// Paper lit through a drop-out colour layer (coverage 0 = full colour) and then through the black
// layer (print and pencil, grey): each channel is the product, as inks on paper multiply.
omr::Image compose_drop_out(const omr::Image& colour_layer, const omr::Image& black_layer) {
    omr::Image rgb(black_layer.width, black_layer.height, 3);
    for (std::size_t i = 0; i < black_layer.pixels.size(); ++i) {
        // Full colour under a clear black layer gives (120, 200, 220). Pencil of grey 60 over it
        // gives (28, 47, 52), and on plain paper it stays 60 in all three channels. Both layers
        // must have the same size, since one index walks them together.
        const double coverage = 1 - colour_layer.pixels[i] / 255.0, black = black_layer.pixels[i] / 255.0;
        for (std::size_t c = 0; c < 3; ++c) {
            const double paper = 255 - coverage * (255 - kDropOutRgb[c]);
            rgb.pixels[3 * i + c] = static_cast<std::uint8_t>(std::lround(paper * black));
        }
    }
    return rgb;
}

void draw_marks(Canvas& canvas, const omr::Template& tmpl, const SheetContent& content) {
    Rng rng(content.seed * 0x2545F4914F6CDD1DULL + 17);
    int erasures_left = content.erasures;
    for (const auto& field : tmpl.fields) {
        auto it = content.values.find(field.id);
        if (it == content.values.end()) continue;
        const std::string& digits = it->second;
        const auto seconds = content.second_marks.find(field.id);
        const double r = field.bubble_width / 2;
        for (std::uint32_t c = 0; c < field.columns && c < digits.size(); ++c) {
            const char ch = digits[c];
            // An empty column skips everything below: no written digit, no erasure, and a second
            // mark given for it isn't drawn either.
            if (ch < '0' || ch > '9') continue;
            const std::uint32_t row = std::uint32_t(ch - '0');
            // The written digit in the box above the column.
            const omr::Point top = omr::bubble_centre(field, c, 0);
            canvas.digit(ch, top.x + rng.uniform(-3, 3), field.top_left.y - 75 + rng.uniform(-3, 3), 30, content.mark.ink);
            const omr::Point p = omr::bubble_centre(field, c, row);
            draw_mark(canvas, p.x, p.y, r, content.mark, content.mark.ink, rng);
            // The budget is shared by all fields and spent at most once per column, so a sheet can
            // end with fewer erasures than asked. Once it is used up, the check stops before
            // drawing a number and the stream stays put.
            if (erasures_left > 0 && rng.chance(0.35)) {
                --erasures_left;
                // Draws from one row fewer, then steps over the marked one: with 10 rows and row 4
                // marked, 3 stays 3, 4 becomes 5 and 8 becomes 9. The field needs at least two
                // rows for this range to hold anything.
                std::uint32_t other = std::uint32_t(rng.integer(0, int(field.rows) - 2));
                if (other >= row) ++other;
                const omr::Point q = omr::bubble_centre(field, c, other);
                MarkStyle erased = content.mark;
                erased.neatness = 0.3;
                draw_mark(canvas, q.x, q.y, r, erased, rng.uniform(175, 215), rng);
            }
            if (seconds != content.second_marks.end()) {
                if (auto second = seconds->second.find(c); second != seconds->second.end() && second->second < field.rows) {
                    const omr::Point q = omr::bubble_centre(field, c, second->second);
                    draw_mark(canvas, q.x, q.y, r, content.mark, content.mark.ink, rng);
                }
            }
        }
    }
    for (int i = 0; i < content.stray_marks; ++i) {
        // Starting 250 units in from the edges leaves room for the longest stroke, 220 units, to
        // end on the page.
        const double x = rng.uniform(250, tmpl.page_width - 250), y = rng.uniform(250, tmpl.page_height - 250);
        if (rng.chance(0.5)) {
            const double angle = rng.uniform(0, std::numbers::pi), length = rng.uniform(30, 220);
            canvas.line(x, y, x + length * std::cos(angle), y + length * std::sin(angle), rng.uniform(1.5, 3), 60);
        } else {
            const double wobble[4] = {0, 0, 0, 0};
            canvas.blob(x, y, rng.uniform(2, 6), 50, wobble, 0, rng);
        }
    }
    // Zigzags through a grid, each from a random point of a field's bubbles (a stream of their own,
    // so that sheets without them stay as they were).
    Rng scribble_rng(content.seed ^ 0x5C81BB1EULL);
    for (int i = 0; i < content.scribbles && !tmpl.fields.empty(); ++i) {
        const auto& field = tmpl.fields[std::size_t(scribble_rng.integer(0, int(tmpl.fields.size()) - 1))];
        double x = scribble_rng.uniform(field.top_left.x, field.bottom_right.x);
        double y = scribble_rng.uniform(field.top_left.y, field.bottom_right.y);
        const double t = scribble_rng.uniform(2, 3);
        for (int segment = scribble_rng.integer(5, 8); segment > 0; --segment) {
            const double angle = scribble_rng.uniform(0, 2 * std::numbers::pi), length = scribble_rng.uniform(60, 150);
            // Holding the end point within 20 units of the field's corners keeps the zigzag near
            // its grid; strokes that would leave are shortened. The next segment starts from this
            // clamped point.
            const double nx = std::clamp(x + length * std::cos(angle), field.top_left.x - 20, field.bottom_right.x + 20);
            const double ny = std::clamp(y + length * std::sin(angle), field.top_left.y - 20, field.bottom_right.y + 20);
            canvas.line(x, y, nx, ny, t, 40);
            x = nx;
            y = ny;
        }
    }
}

}  // namespace

omr::Image render_sheet(const omr::Template& tmpl, const SheetContent* content, double k, PrintStyle print) {
    const auto w = static_cast<std::uint32_t>(std::lround(tmpl.page_width * k));
    const auto h = static_cast<std::uint32_t>(std::lround(tmpl.page_height * k));
    Canvas canvas(w, h, k);
    if (print == PrintStyle::Black) {
        // Passing one canvas as both layers is what puts the bubbles into the black print.
        draw_printed_sheet(canvas, canvas, tmpl, print);
        if (content) draw_marks(canvas, tmpl, *content);
        return canvas.take();
    }
    Canvas colour(w, h, k);
    draw_printed_sheet(canvas, colour, tmpl, print);
    // The pencil goes on the black layer, so it darkens the coloured bubbles when the layers are
    // multiplied.
    if (content) draw_marks(canvas, tmpl, *content);
    return compose_drop_out(colour.take(), canvas.take());
}

}  // namespace lumora::synth
