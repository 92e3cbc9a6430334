/*
 * Turns a blank page file into the data that scans are compared with. Loading picks the decoder
 * from the file's first bytes and yields a grey image; preparation takes such an image with the
 * caller's alignment, brings both upright, then fits lattices and computes descriptors on the
 * upright page. A failing step ends the work with an error, so no partly filled reference is
 * returned.
 */
#include "omr/blank/blank_reference.hpp"

#include "omr/image/quarter_turn.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "omr/blank/fast.hpp"
#include "omr/image/image_codec.hpp"
#include "omr/image/image_convert.hpp"
#include "omr/pdf/pdf_pages.hpp"

namespace lumora::omr {

Result<Image> load_blank_page(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail("failed to read " + path + ": " + std::strerror(errno));
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return fail("failed to read " + path + ": " + std::strerror(errno));
    Image page;
    // The size check keeps memcmp inside the buffer: an empty or three-byte file goes to the image
    // decoder instead.
    if (bytes.size() > 3 && std::memcmp(bytes.data(), "%PDF", 4) == 0) {
        auto extracted = extract_page_image(path);
        if (!extracted) return fail(extracted.error());
        page = std::move(extracted.value());
    } else if (auto status = decode_image(bytes.data(), bytes.size(), page); !status) {
        return fail(path + " is neither a PDF nor a readable image: " + status.error());
    }
    return to_grey(page);
}

Result<BlankReference> prepare_blank_reference(Image grey, const Affine& page_transform, const Template& tmpl) {
    // A blank page scanned sideways or upside down is kept upright, as scans are read.
    Affine transform = page_transform;
    if (const int turns = transform_turns(page_transform); turns != 0) {
        Image upright;
        // The turn completes the circle: a page found at 1 quarter turn gets 4 − 1 = 3 more.
        turn_image(grey, 4 - turns, upright);
        // Needs the width and height from before the turn, so it must run before grey is replaced.
        transform = compose(turn_affine(4 - turns, grey.width, grey.height), page_transform);
        grey = std::move(upright);
    }
    BlankReference reference;
    reference.transform = transform;
    for (const DigitGridField& field : tmpl.fields) {
        // Skipped fields leave no gap: with fields grid, other, grid, the third field's lattice is
        // lattices[1].
        if (!field.is_digit_grid()) continue;
        auto lattice = fit_field_lattice(grey, transform, field);
        if (!lattice) return fail("could not fit lattice for field " + field.id);
        reference.samples.push_back(sample_lattice(grey, *lattice));
        reference.lattices.push_back(std::move(lattice.value()));
    }
    reference.test_pairs = brief_test_pairs();
    auto descriptors = brief_descriptors(grey, detect_keypoints(grey), reference.test_pairs);
    if (!descriptors) return fail("brief on blank: " + descriptors.error());
    reference.descriptors = std::move(descriptors.value());
    // Moved last, because the lattices and descriptors above are read from grey.
    reference.grey = std::move(grey);
    return reference;
}

}  // namespace lumora::omr
