// A value or an error: the way every stage of the engine and every command reports failure.
// Exceptions are reserved for the unexpected.
//
// An error is its text, exactly as the user and the logs see it, and its kind: what a caller tests
// when it must tell one failure from another (a page whose corner marks are missing from a file
// that is no PDF), so that no caller reads meaning out of the words.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace lumora {

enum class ErrorKind {
    Generic,           // nothing a caller tells apart
    AlignmentFailed,   // the page's corner marks are not where the template has them
    ItemTaken,         // "item already exists: …": an item of that name is in the way
    FileNotFound,      // the named file is not there
    PermissionDenied,  // the system refuses to open the file
    NotARegularFile,   // a device, FIFO or socket where a file was expected
    UnreadablePdf,     // not a PDF, a damaged one, or one too large to read
    PasswordProtected, // a PDF that needs a password
    NoPages,           // a PDF without pages
    NoPageImage,       // a first page without a scanned image (text or drawings)
    DamagedImage,      // a page image whose data does not decode
    UnsupportedImage,  // a page image in an encoding or layout the engine does not decode
    DiskFull,          // no space left on the device (or the user's quota is used up)
};

// For AlignmentFailed: how many of the template's marks were found on the page.
struct MarksFound {
    std::size_t found = 0;
    std::size_t total = 0;
};

struct Error {
    explicit Error(std::string text, ErrorKind of = ErrorKind::Generic, std::optional<MarksFound> found = std::nullopt)
        : message(std::move(text)), kind(of), marks(found) {}

    std::string message;
    ErrorKind kind;
    std::optional<MarksFound> marks;
};

inline Error fail(std::string message) { return Error(std::move(message)); }
inline Error fail(ErrorKind kind, std::string message) { return Error(std::move(message), kind); }

// The same failure with what failed in front of its text: the kind stays.
inline Error prefixed(const std::string& prefix, const Error& error) {
    Error copy = error;
    copy.message = prefix + error.message;
    return copy;
}

// The same failure in other words (usually with what failed in front): the kind stays.
inline Error reworded(const Error& error, std::string message) {
    Error copy = error;
    copy.message = std::move(message);
    return copy;
}

// The kind of a failure the system reported with `error_number` (an errno value).
inline ErrorKind system_error_kind(int error_number) {
    switch (error_number) {
        case ENOENT: return ErrorKind::FileNotFound;
        case EACCES:
        case EPERM: return ErrorKind::PermissionDenied;
        case ENOSPC:
        case EDQUOT: return ErrorKind::DiskFull;
        default: return ErrorKind::Generic;
    }
}

// The system's description of `error_number`, after `prefix`, with its kind.
inline Error system_failure(int error_number, const std::string& prefix = {}) {
    return Error(prefix + std::strerror(error_number), system_error_kind(error_number));
}

template <class T>
class Result {
public:
    Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
    Result(Error error) : data_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

    bool ok() const { return data_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(data_); }
    const T& value() const& { return std::get<0>(data_); }
    T&& value() && { return std::get<0>(std::move(data_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    // The error's text.
    const std::string& error() const { return std::get<1>(data_).message; }
    // The whole error (text and kind), to hand on unchanged.
    const Error& failure() const { return std::get<1>(data_); }
    ErrorKind error_kind() const { return std::get<1>(data_).kind; }

private:
    std::variant<T, Error> data_;
};

// Result of an operation that produces nothing but may fail.
struct Unit {};
using Status = Result<Unit>;
inline Status ok_status() { return Unit{}; }

}  // namespace lumora
