#include "omr/components.hpp"

#include <algorithm>
#include <cstring>

namespace lumora::omr {
namespace {

struct Run {
    std::uint32_t y, x0, x1;  // x1 exclusive
    std::uint32_t label;
};

std::uint32_t find_root(std::vector<std::uint32_t>& parent, std::uint32_t label) {
    while (parent[label] != label) {
        parent[label] = parent[parent[label]];
        label = parent[label];
    }
    return label;
}

// Joins two provisional labels; the smaller label stays the root. Labels are handed out in raster
// order, so each component's root is the label of its first run, which holds its first pixel.
void unite(std::vector<std::uint32_t>& parent, std::uint32_t a, std::uint32_t b) {
    a = find_root(parent, a);
    b = find_root(parent, b);
    if (a < b) parent[b] = a;
    else if (b < a) parent[a] = b;
}

std::uint64_t load8(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Next position at or after x whose byte differs from `value` (0 or 1), or w. Masks are mostly
// long stretches of one value, so eight bytes are compared at a time.
std::uint32_t skip_while(const std::uint8_t* row, std::uint32_t x, std::uint32_t w, std::uint8_t value) {
    const std::uint64_t all = value ? 0x0101010101010101ull : 0;
    while (x + 8 <= w && load8(row + x) == all) x += 8;
    while (x < w && row[x] == value) ++x;
    return x;
}

}  // namespace

void label_components(const BinaryMask& mask, std::vector<ComponentStats>& out) {
    thread_local std::vector<Run> runs;
    thread_local std::vector<std::uint32_t> parent;
    thread_local std::vector<ComponentStats> by_label;
    runs.clear();
    parent.assign(1, 0);  // label 0 means "not labelled yet"
    out.clear();

    std::size_t above_begin = 0, above_end = 0;  // runs of the previous row
    for (std::uint32_t y = 0; y < mask.height; ++y) {
        const std::uint8_t* row = mask.data + y * mask.stride;
        const std::size_t row_begin = runs.size();
        std::size_t a = above_begin;
        std::uint32_t x = 0;
        while (x < mask.width) {
            x = skip_while(row, x, mask.width, 0);
            if (x == mask.width) break;
            const std::uint32_t start = x;
            x = skip_while(row, x, mask.width, 1);
            Run run{y, start, x, 0};
            // Runs above that reach columns start − 1 .. x.
            while (a < above_end && runs[a].x1 < start) ++a;
            for (std::size_t b = a; b < above_end && runs[b].x0 <= x; ++b) {
                if (run.label == 0) run.label = find_root(parent, runs[b].label);
                else unite(parent, run.label, runs[b].label);
            }
            if (run.label == 0) {
                run.label = static_cast<std::uint32_t>(parent.size());
                parent.push_back(run.label);
            }
            runs.push_back(run);
        }
        above_begin = row_begin;
        above_end = runs.size();
    }

    by_label.assign(parent.size(), ComponentStats{});
    for (const Run& run : runs) {
        ComponentStats& s = by_label[find_root(parent, run.label)];
        const std::uint32_t len = run.x1 - run.x0;
        if (s.count == 0) {
            s.min_x = run.x0;
            s.max_x = run.x1 - 1;
            s.min_y = run.y;
        }
        s.count += len;
        s.sum_x += (double(run.x0) + double(run.x1 - 1)) * len / 2;
        s.sum_y += double(run.y) * len;
        s.min_x = std::min(s.min_x, run.x0);
        s.max_x = std::max(s.max_x, run.x1 - 1);
        s.max_y = run.y;
    }
    for (std::size_t label = 1; label < by_label.size(); ++label) {
        if (by_label[label].count > 0) out.push_back(by_label[label]);
    }
}

}  // namespace lumora::omr
