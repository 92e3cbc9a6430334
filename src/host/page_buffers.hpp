// Page images of finished sessions, kept for the next sheets to decode into. An A4 page is
// megabytes; writing into memory that is already in use costs far less than zero-filling fresh
// memory (its first touch alone costs about as much as decoding the page). Sheets of one batch
// share their size, so a returned buffer usually fits the next page exactly.
#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

#include "omr/image/image.hpp"
#include "omr/scan_session.hpp"

namespace lumora::host {

class PageBufferPool {
public:
    // At most this many images are kept (a colour sheet returns two: its colour and grey images).
    static constexpr std::size_t kMaxSpares = 4;

    // The most recently returned image (its contents are stale), or an empty one.
    omr::Image take();
    void give_back(omr::Image&& image);
    // Both images of a session that is no longer needed.
    void give_back(omr::ScanSession&& session);

    std::size_t spare_count();

private:
    std::mutex mutex_;
    std::vector<omr::Image> spares_;
};

}  // namespace lumora::host
