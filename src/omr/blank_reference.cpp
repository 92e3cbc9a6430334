/*
 * Prepares a blank page for later comparison with scans: a lattice for each digit-grid field, plus
 * keypoint descriptors and the test pairs they were made with. The first field whose lattice
 * cannot be fitted fails the whole preparation.
 */
#include "omr/blank_reference.hpp"

#include "omr/fast.hpp"

namespace lumora::omr {

Result<BlankReference> prepare_blank_reference(Image grey, const Affine& transform, const Template& tmpl) {
    BlankReference reference;
    reference.transform = transform;
    for (const DigitGridField& field : tmpl.fields) {
        if (!field.is_digit_grid()) continue;
        auto lattice = fit_field_lattice(grey, transform, field);
        if (!lattice) return fail("could not fit lattice for field " + field.id);
        reference.lattices.push_back(std::move(lattice.value()));
    }
    reference.test_pairs = brief_test_pairs();
    auto descriptors = brief_descriptors(grey, detect_keypoints(grey), reference.test_pairs);
    if (!descriptors) return fail("brief on blank: " + descriptors.error());
    reference.descriptors = std::move(descriptors.value());
    // Moved last, because the lattice fits and the descriptors above still read the pixels.
    reference.grey = std::move(grey);
    return reference;
}

}  // namespace lumora::omr
