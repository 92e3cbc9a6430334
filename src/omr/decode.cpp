/*
 * Reads the digit-grid fields of a sheet in template order, passing each through a chain of
 * readers and keeping the first reading obtained. A reader that gives none simply hands the field
 * on, and the template reader ends the chain.
 */
#include "omr/decode.hpp"

#include "omr/blankdiff.hpp"
#include "omr/read.hpp"
#include "omr/selfreg.hpp"

namespace lumora::omr {

FieldReading read_field(const FieldContext& context, PageWork& work) {
    const DigitGridField& field = context.field;
    if (context.blank) {
        if (auto reading = read_field_with_blank(work.blankdiff(), context.transform, *context.blank, field)) {
            return std::move(*reading);
        }
    }
    const double bubble_px = field_geometry(field, context.transform).bubble_px;
    // Written as a negated comparison so that a NaN bubble size also goes to the template reader,
    // as does a size of 3.9 or a grid without rows or columns.
    if (field.columns == 0 || field.rows == 0 || !(bubble_px >= 4)) return read_with_template(context);
    if (auto reading =
            read_field_by_self_registration(work.channels(), context.transform, context.alignment_confidence, field)) {
        return std::move(*reading);
    }
    return read_with_template(context);
}

FieldReading read_field(const FieldContext& context) {
    PageWork work(context.page, context.transform, context.blank);
    return read_field(context, work);
}

DecodeResult decode_sheet(const ScanSession& session, const Alignment& alignment, const Template& tmpl,
                          const BlankReference* blank, BlankStatus blank_status) {
    DecodeResult result;
    result.alignment_confidence = alignment.confidence;
    if (session.located_fiducials) result.fiducials = *session.located_fiducials;
    result.blank_status = blank_status;
    // Created once outside the loop, so the fields share it.
    PageWork work(session, alignment.transform, blank);
    for (const auto& field : tmpl.fields) {
        if (!field.is_digit_grid()) continue;
        const FieldContext context{session.grey, session, alignment.transform, alignment.confidence, field, blank};
        result.fields.push_back(read_field(context, work));
    }
    return result;
}

}  // namespace lumora::omr
