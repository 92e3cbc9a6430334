/*
 * Finds a field's bubbles on the page itself, from the pale outlines printed around them, and
 * reads the marks at the places found. fit_selfreg_lattice masks the pale colour, closes small
 * gaps, labels the components and arranges the bubble-sized ones into columns and rows,
 * interpolating bubbles it could not see. selfreg_outcome rejects a lattice that lies too far from
 * where the template expects it, then measures green-channel ink at each centre and decides column
 * by column. The fit gives no result as soon as the evidence does not match the field's rows and
 * columns, and then there is no reading at all. The mask and component buffers are kept per thread
 * and reused from one field to the next.
 */
#include "omr/read/selfreg.hpp"

#include "omr/image/components.hpp"
#include "omr/read/mark_level.hpp"
#include "omr/image/vector_clones.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "omr/image/cpu_features.hpp"

namespace lumora::omr {
namespace {

constexpr std::uint8_t kMaskRedBelow = 160;
constexpr std::uint8_t kMaskGreenAbove = 114;
constexpr int kMinComponentPixels = 20;
// Least mean red value at a bubble's middle. A bubble filled with dark ink fails it and is left
// out of the fit; its place is then interpolated from the other bubbles.
constexpr int kBrightCentre = 190;
constexpr std::uint8_t kDarkGreen = 90;
// The mark threshold, clear margin and trusted alignment are the template reader's (read.hpp).

double median_of(std::vector<double> values) {
    // Takes the upper of two middle values: {10, 20} gives 20. There must be at least one value,
    // so the callers test for an empty list first.
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One row of the pale-colour mask over interleaved RGB: red below 160 and green above 114.
LUMORA_VECTOR_CLONES void pale_mask_row_rgb(const std::uint8_t* r, const std::uint8_t* g, std::uint32_t w, std::uint8_t* out) {
    // The two tests are joined with & instead of &&, which leaves no branch in the loop and lets
    // it run on many pixels at once. Each output byte is 0 or 1.
    for (std::uint32_t x = 0; x < w; ++x) out[x] = (r[3 * x] < kMaskRedBelow) & (g[3 * x] > kMaskGreenAbove);
}

#ifdef LUMORA_X86_PATHS
// The mask over interleaved RGB as bits, 64 pixels (192 bytes) at a time: byte permutes pick the
// red and the green bytes out of the three loads. Returns how many leading pixels it did (whole
// words).
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) std::uint32_t pale_bits_rgb_by_permute(const std::uint8_t* rgb,
                                                                                            std::uint32_t w,
                                                                                            std::uint64_t* words) {
    // Pixel x's red byte is byte 3x of the 192: from the first two loads for x < 43 (3x < 128),
    // else byte 3x − 64 of the last two. Green is the byte after.
    alignas(64) std::uint8_t first_pair[64], last_pair[64];
    // Pixel 42 has its red at byte 126, within the first two loads; pixel 43 has it at 129, which
    // is byte 65 of the last two. The & 127 only keeps the unused entries in range, and the blend
    // below discards what they pick.
    for (int x = 0; x < 64; ++x) {
        first_pair[x] = std::uint8_t((3 * x) & 127);
        last_pair[x] = std::uint8_t((3 * x - 64) & 127);
    }
    const __m512i red_first = _mm512_load_si512(first_pair), red_last = _mm512_load_si512(last_pair);
    const __m512i one = _mm512_set1_epi8(1);
    // Adding one cannot leave the table for an entry that is used: the highest are 126 for pixel
    // 42 in the first pair and 125 for pixel 63 in the last.
    const __m512i green_first = _mm512_add_epi8(red_first, one), green_last = _mm512_add_epi8(red_last, one);
    std::uint64_t* out = words;
    // Bits 43 to 63 are set: those pixels come from the last two loads.
    const __mmask64 from_last = ~__mmask64(0) << 43;
    const __m512i red_below = _mm512_set1_epi8(char(kMaskRedBelow)), green_above = _mm512_set1_epi8(char(kMaskGreenAbove));
    std::uint32_t x = 0;
    // Only full blocks of 192 bytes are loaded, so nothing past the row's w pixels is read; the
    // remaining pixels are the caller's work.
    for (; x + 64 <= w; x += 64) {
        const std::uint8_t* p = rgb + 3 * std::size_t(x);
        const __m512i a = _mm512_loadu_si512(p), b = _mm512_loadu_si512(p + 64), c = _mm512_loadu_si512(p + 128);
        const __m512i red = _mm512_mask_blend_epi8(from_last, _mm512_permutex2var_epi8(a, red_first, b),
                                                   _mm512_permutex2var_epi8(b, red_last, c));
        const __m512i green = _mm512_mask_blend_epi8(from_last, _mm512_permutex2var_epi8(a, green_first, b),
                                                     _mm512_permutex2var_epi8(b, green_last, c));
        *out++ = _mm512_cmplt_epu8_mask(red, red_below) & _mm512_cmpgt_epu8_mask(green, green_above);
    }
    return x;
}
#endif

}  // namespace

// Writes one row of the pale mask as bits by one of three routes: a range test for grey, byte
// permutes for RGB, and a byte mask packed afterwards for what is left. The two RGB routes count
// on three bytes to a pixel, so a step other than 1 has to be 3.
void pale_mask_bits(const std::uint8_t* red, const std::uint8_t* green, std::size_t step, std::uint32_t w,
                    std::uint64_t* words) {
    // A grey pixel is its own red and green: pale when 115 ≤ grey ≤ 159.
    if (step == 1) return range_mask_bits(red, w, kMaskGreenAbove + 1, kMaskRedBelow - 1, words);
    std::uint32_t done = 0;
#ifdef LUMORA_X86_PATHS
    // The permute takes green as the byte after red, so it may run only when the two pointers
    // belong to the same triples.
    if (step == 3 && green == red + 1 && cpu::has_avx512_byte_permutes()) done = pale_bits_rgb_by_permute(red, w, words);
    if (done == w) return;
#endif
    // The rest (all of it without the vector path) as bytes, then packed; `done` is a whole number
    // of words.
    thread_local std::vector<std::uint8_t> bytes;
    bytes.resize(w - done);
    pale_mask_row_rgb(red + 3 * std::size_t(done), green + 3 * std::size_t(done), w - done, bytes.data());
    // A row of 200 pixels leaves 8 after the vector path's 192, and they go into word 3.
    pack_mask_row(bytes.data(), w - done, words + done / 64);
}

// Dilates and then erodes with a 3 by 3 square, in place. This joins an outline broken by one or
// two pixels: set pixels 5 and 8 of a row grow to 4 to 9 and shrink back to 5 to 8. The mask must
// hold bit_words(w) words for each of the h rows.
void close_mask_bits(std::vector<std::uint64_t>& mask, std::uint32_t w, std::uint32_t h) {
    // A square's maximum (minimum) is the row-wise one of the column-wise one. A missing neighbour
    // at the region's edge counts as the pixel itself, which changes neither a maximum nor a
    // minimum: for the row pass, pixels outside the row are 0 when dilating and 1 when eroding.
    thread_local std::vector<std::uint64_t> across;
    const std::size_t n = bit_words(w);
    across.resize(mask.size());
    // A width of 70 leaves 6 valid bits in the last word. A multiple of 64 needs its own case,
    // because the shift formula would give 0 there and wipe the last word.
    const std::uint64_t last_valid = w % 64 == 0 ? ~std::uint64_t(0) : (std::uint64_t(1) << (w % 64)) - 1;

    const auto along_rows = [n, h, last_valid](const std::uint64_t* src, std::uint64_t* dst, bool dilate) {
        const std::uint64_t outside = dilate ? 0 : ~std::uint64_t(0);
        for (std::uint32_t y = 0; y < h; ++y) {
            const std::uint64_t* in = src + std::size_t(y) * n;
            std::uint64_t* out = dst + std::size_t(y) * n;
            // Word i with the pixels past the row's end taken as outside.
            const auto word = [&](std::size_t i) { return i + 1 == n ? in[i] | (outside & ~last_valid) : in[i]; };
            for (std::size_t i = 0; i < n; ++i) {
                const std::uint64_t v = word(i);
                // Pixel x is bit x % 64, so a shift to the left brings in the left neighbour; the
                // bit that crosses a word border comes from the word before, or from `outside` at
                // the row's start.
                const std::uint64_t left = (v << 1) | (i > 0 ? word(i - 1) >> 63 : outside & 1);
                const std::uint64_t right = (v >> 1) | (i + 1 < n ? word(i + 1) << 63 : outside << 63);
                out[i] = dilate ? v | left | right : v & left & right;
            }
            // Dilation, and the outside bits used for erosion, can set bits past the width. They
            // are cleared so that the column pass and the labelling see only real pixels.
            out[n - 1] &= last_valid;
        }
    };
    const auto along_columns = [n, h](const std::uint64_t* src, std::uint64_t* dst, bool dilate) {
        for (std::uint32_t y = 0; y < h; ++y) {
            const std::uint64_t* mid = src + std::size_t(y) * n;
            const std::uint64_t* up = y > 0 ? mid - n : mid;
            const std::uint64_t* down = y + 1 < h ? mid + n : mid;
            std::uint64_t* out = dst + std::size_t(y) * n;
            for (std::size_t i = 0; i < n; ++i) out[i] = dilate ? up[i] | mid[i] | down[i] : up[i] & mid[i] & down[i];
        }
    };
    // Both dilations have to come before the erosions. The passes swap between two buffers because
    // each result needs neighbours in their old state; written in place, a pass would read pixels
    // it had already changed.
    along_rows(mask.data(), across.data(), true);
    along_columns(across.data(), mask.data(), true);
    along_rows(mask.data(), across.data(), false);
    along_columns(across.data(), mask.data(), false);
}

namespace {

// The search region's pale-colour mask closed with a 3 by 3 square, as bits (BitMask layout).
void closed_pale_mask(const ColourChannels& page, std::uint32_t x0, std::uint32_t y0, std::uint32_t w, std::uint32_t h,
                      std::vector<std::uint64_t>& closed) {
    const std::size_t n = bit_words(w);
    closed.resize(n * h);
    const std::size_t step = page.red.channels;  // the green view steps the same way
    for (std::uint32_t y = 0; y < h; ++y) {
        // The region's left edge becomes bit 0 of each row, so the components found in this mask
        // have coordinates relative to (x0, y0), and the fit adds the region's origin back.
        const std::uint8_t* r = page.red.row(y0 + y) + std::size_t(x0) * step;
        const std::uint8_t* g = page.green.row(y0 + y) + std::size_t(x0) * step;
        pale_mask_bits(r, g, step, w, closed.data() + std::size_t(y) * n);
    }
    close_mask_bits(closed, w, h);
}

// Halves go away from zero: 2.5 becomes 3 and −2.5 becomes −3.
double round_half_away(double v) { return std::round(v); }

// Distance of a row coordinate in pitches from the nearest whole row.
double off_grid(double t) { return std::abs(t - round_half_away(t)); }

}  // namespace

ColourChannels split_channels(const ImageView& colour) {
    // With fewer than three channels both views are the same image, and the pale test becomes a
    // grey range. No pixels are copied in either case, so the views are valid only as long as the
    // image's own memory.
    if (colour.channels < 3) return {colour, colour};
    ImageView green = colour;
    green.data = colour.data + 1;  // the same pixels, one byte on: G of every RGB triple
    return {colour, green};
}

// Cuts ascending values into runs wherever a value lies more than `gap` above the one before, and
// returns the run lengths: {10, 12, 30, 31, 33} with gap 5 gives {2, 3}. Only neighbours are
// compared, so a run may be longer than the gap as a whole. The lengths add up to the number of
// values.
std::vector<std::size_t> split_sorted(const std::vector<double>& sorted, double gap) {
    std::vector<std::size_t> sizes;
    for (std::size_t k = 0; k < sorted.size(); ++k) {
        if (k == 0 || sorted[k] - sorted[k - 1] > gap) sizes.push_back(0);
        ++sizes.back();
    }
    return sizes;
}

// Numbers a column's row groups from its own first group, leaving gaps where rows were missed: y
// values 100, 120 and 161 at pitch 20 give 0, 1 and 3. Which row of the field the first group is
// stays open here.
std::vector<int> relative_row_indices(const std::vector<PointF>& groups, double pitch) {
    std::vector<int> indices;
    for (std::size_t k = 0; k < groups.size(); ++k) {
        if (k == 0) {
            indices.push_back(0);
        } else {
            const double steps = round_half_away((groups[k].y - groups[k - 1].y) / pitch);
            // Each step is at least 1, so two groups closer than half a pitch still get different
            // rows and the indices strictly ascend.
            indices.push_back(indices.back() + int(std::max(steps, 1.0)));
        }
    }
    return indices;
}

double green_disc_fill(const ImageView& green, PointF p, double size) { return green_disc_fill(green, p, size, kDarkGreen); }

// Share of the disc's pixels darker than `level`, read from the first byte of each pixel of the
// view. A disc partly off the page is judged by the part on it, and one wholly off it gives 0.
double green_disc_fill(const ImageView& green, PointF p, double size, std::uint8_t level) {
    const double r = std::max(0.5 * size, 1.0);
    const auto x0 = std::int64_t(std::max(p.x - r, 0.0));
    const auto x1 = std::int64_t(std::min(p.x + r, double(green.width) - 1));
    const auto y0 = std::int64_t(std::max(p.y - r, 0.0));
    const auto y1 = std::int64_t(std::min(p.y + r, double(green.height) - 1));
    if (x0 >= x1 || y0 >= y1) return 0;
    std::int64_t total = 0, dark = 0;
    for (auto y = y0; y <= y1; ++y) {
        const std::uint8_t* row = green.row(std::uint32_t(y));
        for (auto x = x0; x <= x1; ++x) {
            const double dx = double(x) - p.x, dy = double(y) - p.y;
            if (dx * dx + dy * dy > r * r) continue;
            ++total;
            dark += row[std::size_t(x) * green.channels] < level;
        }
    }
    return total == 0 ? 0.0 : double(dark) / double(total);
}

// Fits a grid of C columns and R rows to the bubble outlines seen on the page. The transform only
// says where to look, how large bubbles and pitches are and how far the rows tilt; the positions
// come from the page. Centres are returned in page pixels, indexed by column and then row in the
// template's order, each marked as measured or interpolated.
std::optional<SelfregLattice> fit_selfreg_lattice(const ColourChannels& page, const Affine& t,
                                                  const DigitGridField& field) {
    const auto C = std::int64_t(field.columns), R = std::int64_t(field.rows);
    const double q = t.x_scale();
    const double s = field.bubble_width * q;
    // Written as a negation so that a size that is not a number is turned away too, along with
    // bubbles under 4 pixels.
    if (C < 1 || R < 1 || !(s >= 4)) return std::nullopt;
    const ImageView& red = page.red;
    const Point tl = field.top_left, br = field.bottom_right;
    const double px = C < 2 ? 0 : std::abs(br.x - tl.x) / double(C - 1);
    const double py = R < 2 ? 0 : std::abs(br.y - tl.y) / double(R - 1);

    // 1. Search region: the mapped field corners, widened by two bubbles.
    double minx = INFINITY, maxx = -INFINITY, miny = INFINITY, maxy = -INFINITY;
    for (const Point corner : {tl, Point{br.x, tl.y}, Point{tl.x, br.y}, br}) {
        const double x = t.map_x(corner.x, corner.y), y = t.map_y(corner.x, corner.y);
        minx = std::min(minx, x);
        maxx = std::max(maxx, x);
        miny = std::min(miny, y);
        maxy = std::max(maxy, y);
    }
    // A coordinate that is not a number never replaces the starting infinity, so corners that all
    // failed to map are caught here, before anything is converted to an integer.
    if (!std::isfinite(minx) || !std::isfinite(maxx) || !std::isfinite(miny) || !std::isfinite(maxy)) {
        return std::nullopt;
    }
    const auto rx0 = std::int64_t(std::max(minx - 2 * s, 0.0));
    // The cap comes before the conversion because a double beyond the integer's range has no
    // defined result.
    const auto rx1 = std::min(std::int64_t(std::min(maxx + 2 * s, 1e15)), std::int64_t(red.width));
    const auto ry0 = std::int64_t(std::max(miny - 2 * s, 0.0));
    const auto ry1 = std::min(std::int64_t(std::min(maxy + 2 * s, 1e15)), std::int64_t(red.height));
    if (rx0 >= rx1 || ry0 >= ry1) return std::nullopt;

    // 2–4. Pale-colour mask (bubble outlines printed in a light colour), closed, then labelled.
    thread_local std::vector<std::uint64_t> closed;
    const auto region_w = std::uint32_t(rx1 - rx0), region_h = std::uint32_t(ry1 - ry0);
    closed_pale_mask(page, std::uint32_t(rx0), std::uint32_t(ry0), region_w, region_h, closed);
    thread_local std::vector<ComponentStats> components;
    label_components(BitMask{closed.data(), region_w, region_h, bit_words(region_w)}, components);

    // 5. Bubble-sized components with a bright centre.
    const auto min_side = std::int64_t(0.55 * s), max_side = std::int64_t(1.5 * s);
    const double centre_radius = std::max(0.28 * s, 2.0);
    const auto reach = std::int64_t(centre_radius);
    std::vector<Candidate> candidates;
    for (const ComponentStats& c : components) {
        if (c.count < kMinComponentPixels) continue;
        const std::int64_t w = std::int64_t(c.max_x) - c.min_x + 1, h = std::int64_t(c.max_y) - c.min_y + 1;
        if (w < min_side || h < min_side || w > max_side || h > max_side) continue;
        // The brightness test is centred on the bounding box, which a gap in the outline moves
        // less than it moves the mean of its pixels.
        const std::int64_t cx = (std::int64_t(c.min_x) + c.max_x) / 2 + rx0, cy = (std::int64_t(c.min_y) + c.max_y) / 2 + ry0;
        std::int64_t sum = 0, count = 0;
        // Offsets outside the region are skipped by the loop bounds themselves.
        for (std::int64_t k = std::max(-reach, ry0 - cy); k <= std::min(reach, ry1 - 1 - cy); ++k) {
            for (std::int64_t i = std::max(-reach, rx0 - cx); i <= std::min(reach, rx1 - 1 - cx); ++i) {
                if (double(i * i + k * k) > centre_radius * centre_radius) continue;
                const std::int64_t x = cx + i, y = cy + k;
                sum += red.at(std::uint32_t(x), std::uint32_t(y));
                ++count;
            }
        }
        if (count == 0 || sum / count < kBrightCentre) continue;
        // The position handed on is the mean of the component's pixels, moved from region to page
        // coordinates.
        candidates.push_back({double(rx0) + c.sum_x / double(c.count), double(ry0) + c.sum_y / double(c.count)});
    }

    // 6–7. Enough candidates, falling into exactly C columns.
    if (std::int64_t(candidates.size()) < (R * C) / 3) return std::nullopt;
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) { return a.x < b.x; });
    std::vector<double> xs;
    for (const auto& c : candidates) xs.push_back(c.x);
    // At a column pitch of 30 pixels a new column starts where x jumps by more than 18.
    const std::vector<std::size_t> column_sizes = split_sorted(xs, 0.6 * px * q);
    // A column is known only by its place in the order, so one too few or too many would shift the
    // columns after it; the fit gives up instead.
    if (std::int64_t(column_sizes.size()) != C) return std::nullopt;

    // 8. Row groups per column.
    std::vector<ColumnGroups> columns;
    std::size_t start = 0;
    for (const std::size_t size : column_sizes) {
        std::vector<Candidate> members(candidates.begin() + std::ptrdiff_t(start),
                                       candidates.begin() + std::ptrdiff_t(start + size));
        start += size;
        std::stable_sort(members.begin(), members.end(), [](const Candidate& a, const Candidate& b) { return a.y < b.y; });
        std::vector<double> ys;
        for (const auto& m : members) ys.push_back(m.y);
        ColumnGroups column;
        std::size_t first = 0;
        // Components less than about half a pitch apart vertically, such as pieces of one broken
        // outline, are merged into one group at their mean.
        for (const std::size_t group_size : split_sorted(ys, 0.6 * py * q)) {
            PointF centre{0, 0};
            for (std::size_t k = first; k < first + group_size; ++k) {
                centre.x += members[k].x;
                centre.y += members[k].y;
            }
            centre.x /= double(group_size);
            centre.y /= double(group_size);
            column.groups.push_back(centre);
            first += group_size;
        }
        // The mean runs over groups, not components, so a bubble found in several pieces counts
        // once.
        for (const PointF& g : column.groups) column.mean_x += g.x;
        column.mean_x /= double(column.groups.size());
        columns.push_back(std::move(column));
    }

    // 9. Row pitch from neighbouring row groups.
    std::vector<double> differences;
    for (const auto& column : columns) {
        for (std::size_t k = 1; k < column.groups.size(); ++k) {
            // A step across a missed row is left out: at an expected pitch of 20, differences of
            // 19 and 21 are kept and 41 is not.
            const double d = column.groups[k].y - column.groups[k - 1].y;
            if (d < 1.5 * py * q) differences.push_back(d);
        }
    }
    // A field of one row has an expected pitch of 0, keeps no difference and ends here.
    if (differences.empty()) return std::nullopt;
    const double ad = median_of(differences);
    if (ad <= 1) return std::nullopt;

    // 10. Tilt of the rows, from the template's top edge.
    const PointF tl_page{t.map_x(tl.x, tl.y), t.map_y(tl.x, tl.y)};
    const PointF tr_page{t.map_x(br.x, tl.y), t.map_y(br.x, tl.y)};
    // A top edge no more than one pixel wide, as in a single column, gives no usable slope, and
    // the rows are taken as level.
    const double k = std::abs(tr_page.x - tl_page.x) <= 1 ? 0.0 : (tr_page.y - tl_page.y) / (tr_page.x - tl_page.x);
    // Removes the tilt so that bubbles of one row share one y: with slope 0.02 and the left corner
    // at x = 100, a point at (300, 254) gives 250.
    const auto detrend = [&](double x, double y) { return y - (x - tl_page.x) * k; };

    // 11. Row origin: the detrended row-group centre that the most centres sit a whole pitch from.
    std::vector<double> detrended;
    for (const auto& column : columns) {
        for (const PointF& g : column.groups) detrended.push_back(detrend(g.x, g.y));
    }
    const double last_row = double(R - 1);
    double origin = 0;
    std::int64_t best_support = -1;
    // Each centre is tried as row 0 and counts the centres near rows 0 to R − 1. At pitch 20, a
    // centre 62 pixels below lies at 3.1 rows and counts, while one 10 below lies at 0.5 and does
    // not. A centre of the second row loses the first row's votes, since those sit at −1. On a tie
    // the upper one wins.
    for (const double z : detrended) {
        std::int64_t support = 0;
        for (const double v : detrended) {
            const double rows_away = (v - z) / ad;
            if (rows_away >= -0.4 && rows_away <= last_row + 0.4 && off_grid(rows_away) <= 0.4) ++support;
        }
        if (support > best_support || (support == best_support && z < origin)) {
            best_support = support;
            origin = z;
        }
    }
    const auto row_position = [&](const PointF& g) { return (detrend(g.x, g.y) - origin) / ad; };

    // 12–13. Row groups within the field's rows, numbered relative to the column's first group.
    std::vector<std::vector<int>> relative(columns.size());
    for (std::size_t i = 0; i < columns.size(); ++i) {
        auto& groups = columns[i].groups;
        // Drops groups clearly above the first row or below the last, such as print near the field
        // that looks like a bubble.
        std::erase_if(groups, [&](const PointF& g) {
            const double pos = row_position(g);
            return pos < -0.6 || pos > last_row + 0.6;
        });
        if (groups.empty()) return std::nullopt;
        relative[i] = relative_row_indices(groups, ad);
        // A column that spans more rows than the field has too much at one end. The end group that
        // sits further off a whole row goes, the first one on a tie, and the rest is numbered
        // anew, because a new first group shifts the indices.
        while (relative[i].back() >= R) {
            if (groups.size() <= 2) return std::nullopt;
            if (off_grid(row_position(groups.front())) >= off_grid(row_position(groups.back()))) {
                groups.erase(groups.begin());
            } else {
                groups.pop_back();
            }
            relative[i] = relative_row_indices(groups, ad);
        }
    }

    // 14–15. Row profile from the columns that span all rows.
    std::vector<std::size_t> anchors;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        // A column whose last index is R − 1 can only start at row 0, so its row numbers are
        // certain and it can anchor the others.
        if (relative[i].back() == R - 1) anchors.push_back(i);
    }
    if (anchors.empty()) return std::nullopt;
    // Uses the column's mean x for the tilt, so that a group's sideways scatter does not change
    // its height.
    const auto column_detrend = [&](std::size_t i, const PointF& g) { return detrend(columns[i].mean_x, g.y); };
    std::vector<double> row_y(std::size_t(R), 0.0);
    std::vector<bool> has_row(std::size_t(R), false);
    for (std::int64_t j = 0; j < R; ++j) {
        std::vector<double> values;
        for (const std::size_t i : anchors) {
            for (std::size_t g = 0; g < columns[i].groups.size(); ++g) {
                if (relative[i][g] == j) values.push_back(column_detrend(i, columns[i].groups[g]));
            }
        }
        if (!values.empty()) {
            row_y[std::size_t(j)] = median_of(values);
            has_row[std::size_t(j)] = true;
        }
    }
    // An anchor's first group has index 0, so row 0 is known and the search ends there.
    const auto first_known = std::size_t(std::find(has_row.begin(), has_row.end(), true) - has_row.begin());
    for (std::size_t j = 0; j < row_y.size(); ++j) {
        // A row no anchor saw is placed by the pitch: at pitch 20 with row 0 at 100, row 4 goes to
        // 180.
        if (!has_row[j]) row_y[j] = (double(j) - double(first_known)) * ad + row_y[first_known];
    }

    // 16. Row offsets of the columns that miss rows, and the row profile again, twice.
    std::vector<int> offsets(columns.size(), 0);
    for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t i = 0; i < columns.size(); ++i) {
            // With 10 rows and a last index of 7, the offsets 0, 1 and 2 are tried. An anchor has
            // no room and keeps 0.
            const std::int64_t room = std::max<std::int64_t>(R - 1 - relative[i].back(), 0);
            double best_cost = INFINITY;
            for (std::int64_t o = 0; o <= room; ++o) {
                double cost = 0;
                for (std::size_t g = 0; g < columns[i].groups.size(); ++g) {
                    const double d = column_detrend(i, columns[i].groups[g]) - row_y[std::size_t(o + relative[i][g])];
                    cost += d * d;
                }
                // Each offset is judged over the same groups, so the sums of squares compare
                // directly; on a tie the smaller offset stays.
                if (cost < best_cost) {
                    best_cost = cost;
                    offsets[i] = int(o);
                }
            }
        }
        // Now that the other columns have row numbers as well, their groups join the medians, and
        // the second pass fits the offsets to this better profile. A row that still has no group
        // keeps its earlier height.
        for (std::int64_t j = 0; j < R; ++j) {
            std::vector<double> values;
            for (std::size_t i = 0; i < columns.size(); ++i) {
                for (std::size_t g = 0; g < columns[i].groups.size(); ++g) {
                    if (offsets[i] + relative[i][g] == j) values.push_back(column_detrend(i, columns[i].groups[g]));
                }
            }
            if (!values.empty()) row_y[std::size_t(j)] = median_of(values);
        }
    }

    // 17–18. The lattice: measured where a row group sits, interpolated elsewhere.
    SelfregLattice lattice;
    lattice.row_pitch = ad;
    // The search box goes out with the lattice so that the ink level is measured on the same part
    // of the page.
    lattice.x0 = std::uint32_t(rx0);
    lattice.y0 = std::uint32_t(ry0);
    lattice.x1 = std::uint32_t(rx1);
    lattice.y1 = std::uint32_t(ry1);
    lattice.centres.assign(columns.size(), std::vector<PointF>(std::size_t(R)));
    lattice.measured.assign(columns.size(), std::vector<bool>(std::size_t(R), false));
    std::int64_t measured = 0;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const double mx = columns[i].mean_x;
        for (std::int64_t j = 0; j < R; ++j) {
            // Starts every bubble at its interpolated place, with the tilt put back that
            // column_detrend took out; measured groups then overwrite theirs.
            lattice.centres[i][std::size_t(j)] = {mx, (mx - tl_page.x) * k + row_y[std::size_t(j)]};
        }
        for (std::size_t g = 0; g < columns[i].groups.size(); ++g) {
            const auto j = std::size_t(offsets[i] + relative[i][g]);
            lattice.centres[i][j] = columns[i].groups[g];
            if (!lattice.measured[i][j]) ++measured;
            lattice.measured[i][j] = true;
        }
    }
    // At least 60 % must have been seen: 36 bubbles for 10 rows of 6.
    if (double(measured) < 0.6 * double(R) * double(C)) return std::nullopt;

    // Columns and rows were found in ascending page order; a template whose last bubble lies left
    // of (or above) its first counts its columns (rows) the other way.
    if (br.x < tl.x) {
        std::reverse(lattice.centres.begin(), lattice.centres.end());
        std::reverse(lattice.measured.begin(), lattice.measured.end());
    }
    if (br.y < tl.y) {
        for (auto& column : lattice.centres) std::reverse(column.begin(), column.end());
        for (auto& column : lattice.measured) std::reverse(column.begin(), column.end());
    }
    return lattice;
}

std::optional<FieldReading> read_field_by_self_registration(const ColourChannels& page, const Affine& t,
                                                            double alignment_confidence, const DigitGridField& field) {
    auto outcome = selfreg_outcome(page, t, alignment_confidence, field);
    if (!outcome) return std::nullopt;
    return std::move(outcome->reading);
}

// Tells whether the lattice settled on something other than this field, such as the field next to
// it or the same one shifted by a row. With pitches of 30 and 24 the limit is 18 pixels: a shift
// by one row, 24, is rejected, and a drift of 10 is accepted. The median keeps a few stray centres
// from deciding.
bool lies_off_the_template(const SelfregLattice& lattice, const Affine& t, const DigitGridField& field) {
    constexpr double kMostPitch = 0.75;
    const double q = t.x_scale();
    const double px = field.columns < 2 ? 0 : std::abs(field.bottom_right.x - field.top_left.x) / double(field.columns - 1);
    const double py = field.rows < 2 ? 0 : std::abs(field.bottom_right.y - field.top_left.y) / double(field.rows - 1);
    double pitch = 0;
    for (const double p : {px * q, py * q}) {
        // A direction with a single row or column has pitch 0 and is passed over; if both are 0,
        // no lattice is rejected.
        if (p > 0) pitch = pitch > 0 ? std::min(pitch, p) : p;
    }
    std::vector<double> distances;
    for (std::size_t i = 0; i < lattice.centres.size(); ++i) {
        for (std::size_t j = 0; j < lattice.centres[i].size(); ++j) {
            const Point p = bubble_centre(field, std::uint32_t(i), std::uint32_t(j));
            const PointF c = lattice.centres[i][j];
            distances.push_back(std::hypot(c.x - t.map_x(p.x, p.y), c.y - t.map_y(p.x, p.y)));
        }
    }
    return pitch > 0 && !distances.empty() && median_of(distances) > kMostPitch * pitch;
}

// Reads the field at the fitted centres and returns nothing when there is no lattice or it lies
// off the template. An empty result therefore means that the field was not found, whereas a blank
// column in a reading means that it was found and holds no mark.
std::optional<ReaderOutcome> selfreg_outcome(const ColourChannels& page, const Affine& t, double alignment_confidence,
                                             const DigitGridField& field) {
    const auto lattice = fit_selfreg_lattice(page, t, field);
    if (!lattice || lies_off_the_template(*lattice, t, field)) return std::nullopt;
    const ImageView& green = page.green;
    // Paper at 250 and darkest ink at 40 in the green channel give a level of 145.
    const std::uint8_t level =
        mark_level(measure_ink(green, lattice->x0, lattice->y0, lattice->x1, lattice->y1), kDarkGreen);
    ReaderOutcome outcome;
    const double s = field.bubble_width * t.x_scale();
    // At a pitch of 20 the search goes 7 pixels each way, which stops short of the neighbouring
    // row's centre.
    const double search = 0.35 * lattice->row_pitch;

    FieldReading reading;
    reading.field_id = field.id;
    reading.reader = "selfreg";
    reading.confidence = 1;
    for (std::size_t i = 0; i < lattice->centres.size(); ++i) {
        ColumnReading column;
        column.column = std::uint32_t(i);
        for (std::size_t j = 0; j < lattice->centres[i].size(); ++j) {
            PointF p = lattice->centres[i][j];
            double fill = green_disc_fill(green, p, s, level);
            if (!lattice->measured[i][j]) {
                // An interpolated bubble may hold a mark dark enough to hide its outline: look for it.
                const auto x0 = std::int64_t(std::max(p.x - search, 0.0));
                const auto x1 = std::int64_t(std::min(p.x + search, double(green.width) - 1));
                const auto y0 = std::int64_t(std::max(p.y - search, 0.0));
                const auto y1 = std::int64_t(std::min(p.y + search, double(green.height) - 1));
                if (x0 < x1 && y0 < y1) {
                    std::int64_t count = 0;
                    double sx = 0, sy = 0;
                    for (auto y = y0; y <= y1; ++y) {
                        for (auto x = x0; x <= x1; ++x) {
                            if (green.at(std::uint32_t(x), std::uint32_t(y)) >= level) continue;
                            ++count;
                            sx += double(x);
                            sy += double(y);
                        }
                    }
                    // A few dark specks are not enough to move the bubble; from 20 pixels on,
                    // their mean position is tried.
                    if (count >= 20) {
                        const PointF c{sx / double(count), sy / double(count)};
                        const double moved_fill = green_disc_fill(green, c, s, level);
                        // The move is kept only if it finds more ink, so the search can raise a
                        // bubble's fill but not lower it.
                        if (moved_fill > fill) {
                            p = c;
                            fill = moved_fill;
                        }
                    }
                }
            }
            // Bubbles are added in row order, so an index into this list is also the row number,
            // which the selection below relies on.
            column.bubbles.push_back({std::uint32_t(j), fill, p.x, p.y});
        }

        // The column decision of the template reader, without its collapse test.
        std::vector<std::size_t> order(column.bubbles.size());
        std::iota(order.begin(), order.end(), 0);
        // Sorts indices instead of the bubbles, which keeps the list in row order. Being stable,
        // the sort puts the lower row first on equal fill.
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return column.bubbles[a].fill_ratio > column.bubbles[b].fill_ratio;
        });
        // These starting values are those of a blank column: flagged, with no confidence.
        bool flagged = true;
        double confidence = 0;
        if (!order.empty() && column.bubbles[order[0]].fill_ratio >= kMarkThreshold) {
            const double top = column.bubbles[order[0]].fill_ratio;
            const double second = order.size() > 1 ? column.bubbles[order[1]].fill_ratio : 0.0;
            const double margin = order.size() > 1 ? top - second : 1.0;
            column.selected_row = std::uint32_t(order[0]);
            column.selected_label = row_label(field, std::uint32_t(order[0]));
            const bool nameless = is_nameless(column.selected_label);
            // Fills of 0.60 and 0.50 lead by 0.10, which gives a confidence of about 0.67 and a
            // flag; a missing label gives 0 whatever the lead.
            confidence = nameless ? 0.0 : std::clamp(margin / kClearMargin, 0.0, 1.0);
            flagged = margin < kClearMargin || (second >= kMarkThreshold && 1.5 * second > top) || nameless;
        }
        const std::string text = column.selected_label ? *column.selected_label : std::string("_");
        // The selected row is tested first because a blank column is flagged too.
        const ColumnCall call = !column.selected_row ? ColumnCall::Blank : flagged ? ColumnCall::Doubtful : ColumnCall::Clean;
        outcome.columns.push_back({call, confidence, text});
        reading.value += text;
        reading.flagged = reading.flagged || flagged;
        reading.confidence = std::min(reading.confidence, confidence);
        reading.columns.push_back(std::move(column));
    }
    // The negated test also flags an alignment confidence that is not a number; the comparison
    // below is then false and leaves the columns' confidence as it is.
    if (!(alignment_confidence >= kTrustedAlignment)) {
        reading.flagged = true;
        if (alignment_confidence < reading.confidence) reading.confidence = alignment_confidence;
    }
    reading.computed_value = reading.value;
    outcome.reading = std::move(reading);
    return outcome;
}

}  // namespace lumora::omr
