/*
 * Maps error kinds to fixed wire names, which put_error adds to an answer beside the error's text.
 */
#include "host/error_fields.hpp"

namespace lumora::host {

std::string_view error_kind_name(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::Generic: return "";
        case ErrorKind::AlignmentFailed: return "alignment_failed";
        case ErrorKind::ItemTaken: return "item_taken";
        case ErrorKind::FileNotFound: return "file_not_found";
        case ErrorKind::PermissionDenied: return "permission_denied";
        case ErrorKind::NotARegularFile: return "not_a_regular_file";
        case ErrorKind::UnreadablePdf: return "unreadable_pdf";
        case ErrorKind::PasswordProtected: return "password_protected";
        case ErrorKind::NoPages: return "no_pages";
        case ErrorKind::NoPageImage: return "no_page_image";
        case ErrorKind::DamagedImage: return "damaged_image";
        case ErrorKind::UnsupportedImage: return "unsupported_image";
        case ErrorKind::DiskFull: return "disk_full";
    }
    // The switch has no default, so a compiler can warn about an enumerator without a case; a
    // value that matches no case ends here.
    return "";
}

void put_error(nlohmann::ordered_json& message, const Error& error) {
    message["error"] = error.message;
    const std::string_view kind = error_kind_name(error.kind);
    // A kind without a name stops here, so such an error sends its text alone, even if it carries
    // marks.
    if (kind.empty()) return;
    message["errorKind"] = kind;
    // With 3 of 4 marks found, errorDetail becomes an object with found 3 and total 4.
    if (error.marks) message["errorDetail"] = {{"found", error.marks->found}, {"total", error.marks->total}};
}

}  // namespace lumora::host
