// Reading every digit-grid field of an aligned sheet: which reader reads each field, and the
// DecodeResult that comes back.
#pragma once

#include "omr/page_work.hpp"
#include "omr/records.hpp"
#include "omr/scan_session.hpp"
#include "omr/read.hpp"
#include "omr/template.hpp"

namespace lumora::omr {

// Reads the fields of `session` (which must be aligned) in template order; fields whose type is not
// "digit_grid" are skipped. `blank` is the prepared blank page of the sheet format, or null.
// `blank_status` says what became of the blank page the caller was asked to use.
DecodeResult decode_sheet(const ScanSession& session, const Alignment& alignment, const Template& tmpl,
                          const BlankReference* blank, BlankStatus blank_status);

// The readers tried for one field, in order, until one gives a reading: with a blank reference the
// blank-difference reader; then, for a field with bubbles of at least 4 pixels, the
// self-registration reader; last the template reader, which always reads. `work` holds what the
// readers compute once per page.
FieldReading read_field(const FieldContext& context, PageWork& work);

// The same for a field read on its own, with the page work done just for it.
FieldReading read_field(const FieldContext& context);

}  // namespace lumora::omr
