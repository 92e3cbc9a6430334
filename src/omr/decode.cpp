#include "omr/decode.hpp"

#include "omr/read.hpp"

namespace lumora::omr {

FieldReading read_field(const FieldContext& context) {
    // The blank-difference reader (with a blank reference) and the self-registration reader (for
    // fields large enough to register, D of 4 pixels or more) come before the template reader once
    // they exist; until then every field is read from the template geometry.
    return read_with_template(context);
}

DecodeResult decode_sheet(const ScanSession& session, const Alignment& alignment, const Template& tmpl,
                          const BlankReference* blank, BlankStatus blank_status) {
    DecodeResult result;
    result.alignment_confidence = alignment.confidence;
    if (session.located_fiducials) result.fiducials = *session.located_fiducials;
    result.blank_status = blank_status;
    for (const auto& field : tmpl.fields) {
        if (!field.is_digit_grid()) continue;
        const FieldContext context{session.grey, session, alignment.transform, alignment.confidence, field, blank};
        result.fields.push_back(read_field(context));
    }
    return result;
}

}  // namespace lumora::omr
