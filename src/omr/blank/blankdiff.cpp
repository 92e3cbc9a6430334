#include "omr/blank/blankdiff.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "omr/blank/descriptor_blocks.hpp"
#include "omr/blank/fast.hpp"
#include "omr/image/image_codec.hpp"
#include "omr/read/ink.hpp"
#include "omr/blank/placement.hpp"
#include "omr/image/resample.hpp"
#include "omr/image/vector_clones.hpp"

namespace lumora::omr {
namespace {

constexpr int kMaxMatchDistance = 73;
constexpr double kMatchRatio = 0.8;
constexpr std::size_t kMinMatches = 25;
constexpr int kSamplingRounds = 600;
constexpr std::uint64_t kSamplingSeed = 0x9e3779b97f4a7c15ULL;
// Scales this close to the blank's count as the blank's own.
constexpr double kSameScale = 0.001;
constexpr double kMaxNativeRescale = 20;

double median_of(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The affine map taking three points exactly onto three others.
std::optional<Affine> solve_three(const KeypointMatch& m1, const KeypointMatch& m2, const KeypointMatch& m3) {
    return fit_affine({{m1.blank, m1.scan}, {m2.blank, m2.scan}, {m3.blank, m3.scan}});
}

// Whether `t` maps the match's blank point within `tolerance` of its scan point (squared distances:
// the sampling rounds test every match against every model).
bool within(const KeypointMatch& m, const Affine& t, double tolerance) {
    const PointF p = map_point(t, m.blank);
    const double dx = p.x - m.scan.x, dy = p.y - m.scan.y;
    return dx * dx + dy * dy <= tolerance * tolerance;
}

std::size_t count_within(const std::vector<KeypointMatch>& matches, const Affine& t, double tolerance) {
    std::size_t count = 0;
    for (const auto& m : matches) count += within(m, t, tolerance);
    return count;
}

// The first character of a UTF-8 text, with all of its bytes, so the value stays valid UTF-8.
std::string first_character(const std::string& text) {
    std::size_t length = 1;
    while (length < text.size() && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) ++length;
    return text.substr(0, length);
}

}  // namespace

BlankdiffPage::BlankdiffPage(const ImageView& scan, const Affine& scan_transform, const BlankReference& reference) {
    const double scan_scale = scan_transform.x_scale();
    rescale_ = scan_scale == 0 ? 1.0 : reference.transform.x_scale() / scan_scale;
    const std::uint32_t bw = reference.grey.width, bh = reference.grey.height;
    if (rescale_ > 1 - kSameScale) {
        // A scan at the blank's resolution or below is measured as it is: enlarging it would add
        // pixels but no detail. Its keypoints are matched against the blank brought to its scale.
        // A scan under a twentieth of the blank's resolution (a degenerate alignment) is not read
        // with the blank.
        if (!(rescale_ <= kMaxNativeRescale)) return;
        working_ = scan;
        blank_to_working_ = 1 / rescale_;
        std::shared_ptr<const ScaledBlankDescriptors> scaled;
        const std::vector<Descriptor>* blank_descriptors = &reference.descriptors;
        double descriptor_scale = 1;
        if (rescale_ > 1 + kSameScale && BlankScales::step_of(blank_to_working_) < 1) {
            scaled = reference.scales->at(reference.grey, reference.test_pairs, blank_to_working_);
            if (!scaled->ok) return;
            blank_descriptors = &scaled->descriptors;
            descriptor_scale = scaled->scale;
        }
        auto descriptors = brief_descriptors(working_, detect_keypoints(working_), reference.test_pairs);
        descriptors_ok_ = descriptors.ok();
        if (!descriptors_ok_) return;
        matches_ = match_descriptors(*blank_descriptors, descriptors.value());
        if (descriptor_scale != 1) {
            // Back to blank pixels (pixel centres: x + 0.5 of the scaled blank is (x + 0.5) / scale).
            for (KeypointMatch& m : matches_) {
                m.blank = {(m.blank.x + 0.5) / descriptor_scale - 0.5, (m.blank.y + 0.5) / descriptor_scale - 0.5};
            }
        }
        return;
    }
    // A scan of higher resolution is brought down to the blank's scale (fewer pixels to search for
    // keypoints, and descriptors that match the blank's own).
    const double scaled_w = std::round(double(scan.width) * rescale_);
    const double scaled_h = std::round(double(scan.height) * rescale_);
    if (!(scaled_w < 1e9 && scaled_h < 1e9)) return;  // also NaN: no working scan, no descriptors
    const auto target_w = std::uint32_t(std::max(scaled_w, 1.0));
    const auto target_h = std::uint32_t(std::max(scaled_h, 1.0));
    // A degenerate alignment can ask for an absurd size; such a page is not read with the blank.
    if (!check_pixel_limit(std::max(target_w, bw), std::max(target_h, bh)).ok()) return;
    scan_to_working_ = rescale_;
    // A white canvas at least as large as the blank, the resized scan at its top-left.
    owned_ = Image(std::max(target_w, bw), std::max(target_h, bh), 1, 255);
    resample_triangle_into(scan, target_w, target_h, owned_);
    working_ = owned_;
    auto descriptors = brief_descriptors(working_, detect_keypoints(working_), reference.test_pairs);
    descriptors_ok_ = descriptors.ok();
    if (descriptors_ok_) matches_ = match_descriptors(reference.descriptors, descriptors.value());
}

std::optional<Affine> BlankdiffPage::estimate(double tolerance) const {
    for (const auto& [known, estimate] : estimates_) {
        if (known == tolerance) return estimate;
    }
    estimates_.emplace_back(tolerance, estimate_transform(matches_, tolerance));
    return estimates_.back().second;
}

std::vector<KeypointMatch> match_descriptors(const std::vector<Descriptor>& blank, const std::vector<Descriptor>& scan) {
    std::vector<KeypointMatch> matches;
    if (scan.empty()) return matches;
    const DescriptorBlocks candidates(scan);
    for (const Descriptor& b : blank) {
        const NearestTwo nearest = candidates.nearest_two(b);
        if (nearest.best < kMaxMatchDistance && double(nearest.best) <= kMatchRatio * double(nearest.second)) {
            const Keypoint& k = scan[nearest.best_index].keypoint;
            matches.push_back({{double(b.keypoint.x), double(b.keypoint.y)}, {double(k.x), double(k.y)}});
        }
    }
    return matches;
}

std::optional<Affine> prior_transform(const Affine& blank_t, const Affine& scan_t, double rescale) {
    const double det = determinant(blank_t);
    if (std::abs(det) < 1e-9) return std::nullopt;
    // Blank pixels → template units: the inverse of the blank's alignment.
    const Affine inverse{blank_t.e / det,
                         -blank_t.b / det,
                         (blank_t.b * blank_t.f - blank_t.e * blank_t.c) / det,
                         -blank_t.d / det,
                         blank_t.a / det,
                         (blank_t.d * blank_t.c - blank_t.a * blank_t.f) / det};
    const Affine scale{rescale, 0, 0, 0, rescale, 0};
    return then(then(inverse, scan_t), scale);
}

std::optional<Affine> estimate_transform(const std::vector<KeypointMatch>& matches, double tolerance) {
    const std::size_t n = matches.size();
    if (n < kMinMatches) return std::nullopt;
    std::uint64_t state = kSamplingSeed;
    const auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    std::optional<Affine> best_model;
    std::size_t best_count = 0;
    for (int round = 0; round < kSamplingRounds; ++round) {
        const std::size_t i1 = next() % n, i2 = next() % n, i3 = next() % n;
        if (i1 == i2 || i1 == i3 || i2 == i3) continue;
        const PointF p1 = matches[i1].blank, p2 = matches[i2].blank, p3 = matches[i3].blank;
        const double cross = (p2.x - p1.x) * (p3.y - p1.y) - (p2.y - p1.y) * (p3.x - p1.x);
        if (std::abs(cross) < 1e-6) continue;
        const auto model = solve_three(matches[i1], matches[i2], matches[i3]);
        if (!model) continue;
        const std::size_t count = count_within(matches, *model, tolerance);
        if (!best_model || count > best_count) {
            best_model = model;
            best_count = count;
        }
    }
    if (!best_model || best_count < kMinMatches) return std::nullopt;
    std::vector<PointPair> inliers;
    for (const auto& m : matches) {
        if (within(m, *best_model, tolerance)) inliers.push_back({m.blank, m.scan});
    }
    if (auto refit = fit_affine(inliers)) return refit;
    return best_model;
}

BlankdiffColumn decide_blankdiff_column(const std::vector<double>& fills, const DigitGridField& field) {
    constexpr double kMarked = 0.25, kMinMargin = 0.12, kSecondMark = 0.5;
    BlankdiffColumn out;
    std::vector<std::uint32_t> order(fills.size());
    for (std::uint32_t j = 0; j < order.size(); ++j) order[j] = j;
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return fills[a] > fills[b]; });
    const double top = order.empty() ? 0.0 : fills[order[0]];
    const double second = order.size() > 1 ? fills[order[1]] : 0.0;
    const double margin = top - second;
    if (top < kMarked) return out;  // blank
    if (margin < kMinMargin || (second >= kMarked && 1.5 * second > top)) {
        out.confidence = margin;  // ambiguous
        out.call = ColumnCall::Doubtful;
        return out;
    }
    const std::uint32_t row = order[0];
    out.reading.selected_row = row;
    out.reading.selected_label = row_label(field, row);
    const auto& label = out.reading.selected_label;
    const bool nameless = is_nameless(label);
    out.character = nameless ? "?" : first_character(*label);
    // A row without a name cannot be read as a value: "?" goes to review.
    out.flagged = second >= kSecondMark || nameless;
    out.confidence = nameless ? 0.0 : std::min(margin, 1.0);
    out.call = out.flagged ? ColumnCall::Doubtful : ColumnCall::Clean;
    return out;
}

namespace {

// The value at `share` of the ascending order of `values` (which it sorts partly).
double quantile(std::vector<double>& values, double share) {
    if (values.empty()) return 0;
    const auto k = std::min(values.size() - 1, std::size_t(share * double(values.size())));
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(k), values.end());
    return values[k];
}

double quantile_of_samples(const std::vector<std::vector<BubbleSamples>>& bubbles, double share) {
    // Four partial histograms: runs of equal values (paper) count without waiting on each other.
    std::array<std::array<std::uint32_t, 256>, 4> partial{};
    std::uint64_t total = 0;
    for (const auto& column : bubbles) {
        for (const auto& bubble : column) {
            std::size_t k = 0;
            for (; k + 4 <= bubble.size(); k += 4) {
                ++partial[0][bubble[k]];
                ++partial[1][bubble[k + 1]];
                ++partial[2][bubble[k + 2]];
                ++partial[3][bubble[k + 3]];
            }
            for (; k < bubble.size(); ++k) ++partial[0][bubble[k]];
            total += bubble.size();
        }
    }
    std::array<std::uint64_t, 256> histogram{};
    for (std::size_t v = 0; v < 256; ++v) {
        histogram[v] = std::uint64_t(partial[0][v]) + partial[1][v] + partial[2][v] + partial[3][v];
    }
    const auto wanted = std::max<std::uint64_t>(1, std::uint64_t(std::ceil(share * double(total))));
    std::uint64_t seen = 0;
    for (int v = 0; v < 256; ++v) {
        seen += histogram[std::size_t(v)];
        if (seen >= wanted) return double(v);
    }
    return 255;
}

// Σ max(0, blank − gain × scan) over a bubble's samples (those both sides have). Eight running
// sums, added up in a fixed order at the end, so that the loop vectorises (one running sum would
// chain every addition to the one before) and the result is the same on every processor.
LUMORA_VECTOR_CLONES double darkness_sum(const BubbleSamples& blank, const BubbleSamples& scan, double gain) {
    constexpr std::size_t kLanes = 8;
    const std::size_t n = std::min(blank.size(), scan.size());
    double lanes[kLanes] = {};
    std::size_t k = 0;
    for (; k + kLanes <= n; k += kLanes) {
        for (std::size_t l = 0; l < kLanes; ++l) {
            lanes[l] += std::max(0.0, double(blank[k + l]) - gain * double(scan[k + l]));
        }
    }
    for (; k < n; ++k) lanes[k % kLanes] += std::max(0.0, double(blank[k]) - gain * double(scan[k]));
    return ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) + ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7]));
}

}  // namespace

DifferenceLevels difference_levels(const std::vector<std::vector<BubbleSamples>>& blank,
                                   const std::vector<std::vector<BubbleSamples>>& scan) {
    constexpr double kPaperShare = 0.75, kShareOfMark = 0.6, kMinDifference = 40, kMaxDifference = 100, kMaxGain = 1.6;
    DifferenceLevels levels;
    const double blank_paper = quantile_of_samples(blank, kPaperShare);
    const double scan_paper = quantile_of_samples(scan, kPaperShare);
    if (scan_paper > 0) levels.gain = std::clamp(blank_paper / scan_paper, 1.0, kMaxGain);
    std::vector<double> darkest_per_column;
    for (std::size_t i = 0; i < blank.size() && i < scan.size(); ++i) {
        double darkest = 0;
        for (std::size_t j = 0; j < blank[i].size() && j < scan[i].size(); ++j) {
            const double sum = darkness_sum(blank[i][j], scan[i][j], levels.gain);
            if (!blank[i][j].empty()) darkest = std::max(darkest, sum / double(blank[i][j].size()));
        }
        darkest_per_column.push_back(darkest);
    }
    const double typical_mark = quantile(darkest_per_column, 0.5);
    levels.dark_difference = std::clamp(kShareOfMark * typical_mark, kMinDifference, kMaxDifference);
    return levels;
}

double leveled_fill_ratio(const BubbleSamples& blank, const BubbleSamples& scan, const DifferenceLevels& levels) {
    if (blank.empty()) return 0;
    int dark = 0;
    for (std::size_t k = 0; k < blank.size() && k < scan.size(); ++k) {
        dark += double(blank[k]) - levels.gain * double(scan[k]) >= levels.dark_difference;
    }
    return double(dark) / double(blank.size());
}

std::optional<FieldReading> read_field_with_blank(const BlankdiffPage& page, const Affine& scan_transform,
                                                  const BlankReference& reference, const DigitGridField& field) {
    auto outcome = blankdiff_outcome(page, scan_transform, reference, field);
    if (!outcome) return std::nullopt;
    return std::move(outcome->reading);
}

std::optional<ReaderOutcome> blankdiff_outcome(const BlankdiffPage& page, const Affine& scan_transform,
                                               const BlankReference& reference, const DigitGridField& field) {
    const FieldLattice* lattice = nullptr;
    std::size_t index = 0;
    for (; index < reference.lattices.size(); ++index) {
        if (reference.lattices[index].field_id == field.id) {
            lattice = &reference.lattices[index];
            break;
        }
    }
    if (!lattice || !page.descriptors_ok()) return std::nullopt;
    const double sb = lattice->bubble_size;
    const ImageView& scan = page.working();
    const ImageView blank = reference.grey;
    // The blank's samples come with the prepared reference; a reference put together by hand may
    // lack them.
    LatticeSamples sampled_here;
    if (index >= reference.samples.size()) sampled_here = sample_lattice(blank, *lattice);
    const LatticeSamples& blank_samples = index < reference.samples.size() ? reference.samples[index] : sampled_here;

    // Registration: matches first, the fiducial alignments as the fallback and the arbiter.
    // Blank pixels map to working pixels at about this scale; the tolerances below are blank
    // bubble sizes brought to it.
    const double to_working = page.blank_to_working();
    const auto prior = prior_transform(reference.transform, scan_transform, page.scan_to_working());
    const std::optional<Affine> estimate = page.estimate(0.1 * sb * to_working);
    Affine t;
    if (estimate && prior) {
        std::vector<double> gaps;
        for (const auto& column : lattice->columns) {
            for (const PointF& p : column) {
                const PointF a = map_point(*estimate, p), b = map_point(*prior, p);
                gaps.push_back(std::hypot(a.x - b.x, a.y - b.y));
            }
        }
        if (gaps.empty() || median_of(gaps) <= 2 * sb * to_working) {
            t = *estimate;
        } else {
            t = transform_score(*prior, *lattice, blank_samples, scan) > transform_score(*estimate, *lattice, blank_samples, scan)
                    ? *prior
                    : *estimate;
        }
    } else if (estimate) {
        t = *estimate;
    } else if (prior) {
        t = *prior;
    } else {
        return std::nullopt;
    }

    const Box box = mapped_lattice_box(*lattice, t);
    const std::uint8_t thr = ink_threshold(scan, box.x0, box.y0, box.x1, box.y1);

    // The snapped placement, unless snapping dragged the lattice by more than half a pitch.
    Placement placement = place_lattice(scan, blank_samples, *lattice, t, true, thr);
    std::vector<double> dx, dy;
    for (std::size_t i = 0; i < lattice->columns.size(); ++i) {
        for (std::size_t j = 0; j < lattice->columns[i].size(); ++j) {
            const PointF mapped = map_point(t, lattice->columns[i][j]);
            dx.push_back(placement.columns[i][j].x - mapped.x);
            dy.push_back(placement.columns[i][j].y - mapped.y);
        }
    }
    const double q = area_scale(t);
    const auto& b = lattice->columns;
    const double column_pitch = b.size() >= 2 && !b[0].empty() && !b[1].empty()
                                    ? std::hypot(b[1][0].x - b[0][0].x, b[1][0].y - b[0][0].y) * q
                                    : 0.0;
    const double row_pitch =
        !b.empty() && b[0].size() >= 2 ? std::hypot(b[0][1].x - b[0][0].x, b[0][1].y - b[0][0].y) * q : 0.0;
    if (!dx.empty() && ((column_pitch > 0 && std::abs(median_of(dx)) > column_pitch / 2) ||
                        (row_pitch > 0 && std::abs(median_of(dy)) > row_pitch / 2))) {
        placement = place_lattice(scan, blank_samples, *lattice, t, false, thr);
    }

    // A placement far from where the fiducials put the field means the registration went wrong
    // (matches on repeated print, a blank unlike the scan): the other readers read the field.
    if (prior && !dx.empty()) {
        std::vector<double> off_prior;
        for (std::size_t i = 0; i < b.size(); ++i) {
            for (std::size_t j = 0; j < b[i].size(); ++j) {
                const PointF expected = map_point(*prior, b[i][j]);
                off_prior.push_back(std::hypot(placement.columns[i][j].x - expected.x, placement.columns[i][j].y - expected.y));
            }
        }
        const double pitches[] = {column_pitch, row_pitch};
        double pitch = 0;
        for (const double p : pitches) {
            if (p > 0) pitch = pitch > 0 ? std::min(pitch, p) : p;
        }
        if (pitch > 0 && median_of(off_prior) > 0.5 * pitch) return std::nullopt;
    }

    // Every bubble's samples on the scan, then the levels of this page and field.
    std::vector<std::vector<BubbleSamples>> scan_samples(b.size());
    for (std::size_t i = 0; i < b.size(); ++i) {
        scan_samples[i].resize(b[i].size());
        for (std::size_t j = 0; j < b[i].size(); ++j) {
            sample_scan(scan, placement.columns[i][j], placement.scan_size, scan_samples[i][j]);
        }
    }
    const DifferenceLevels levels = difference_levels(blank_samples, scan_samples);

    ReaderOutcome outcome;
    FieldReading& reading = outcome.reading;
    reading.field_id = field.id;
    reading.reader = "blankdiff";
    double confidence_sum = 0;
    for (std::size_t i = 0; i < b.size(); ++i) {
        std::vector<double> fills;
        std::vector<BubbleReading> bubbles;
        for (std::size_t j = 0; j < b[i].size(); ++j) {
            const PointF centre = placement.columns[i][j];
            const double fill = leveled_fill_ratio(blank_samples[i][j], scan_samples[i][j], levels);
            fills.push_back(fill);
            const double divide = page.scan_to_working();
            bubbles.push_back({std::uint32_t(j), fill, centre.x / divide, centre.y / divide});
        }
        BlankdiffColumn column = decide_blankdiff_column(fills, field);
        column.reading.column = std::uint32_t(i);
        column.reading.bubbles = std::move(bubbles);
        reading.value += column.character;
        outcome.columns.push_back({column.call, column.confidence, column.character});
        reading.flagged = reading.flagged || column.flagged;
        confidence_sum += column.confidence;
        reading.columns.push_back(std::move(column.reading));
    }
    reading.confidence = b.empty() ? 0.0 : confidence_sum / double(b.size());
    reading.computed_value = reading.value;
    return outcome;
}

}  // namespace lumora::omr
