// Work of the image-based readers that depends only on the page, not on the field: the working scan
// with its keypoints, descriptors and matches (blank-difference reader) and the red and green
// channels (self-registration reader). Done at most once per page, on first use, and shared by all
// of the page's fields; a field reads exactly as it would with the work done for it alone.
#pragma once

#include <memory>

#include "omr/blank/blank_reference.hpp"
#include "omr/blank/blankdiff.hpp"
#include "omr/scan_session.hpp"
#include "omr/read/selfreg.hpp"

namespace lumora::omr {

class PageWork {
public:
    // `page`, `transform` and `blank` must outlive this object; `blank` may be null.
    PageWork(const ScanSession& page, const Affine& transform, const BlankReference* blank)
        : page_(page), transform_(transform), blank_(blank) {}

    // Only with a blank reference.
    const BlankdiffPage& blankdiff();
    const ColourChannels& channels();

private:
    const ScanSession& page_;
    Affine transform_;
    const BlankReference* blank_;
    std::unique_ptr<BlankdiffPage> blankdiff_;
    std::unique_ptr<ColourChannels> channels_;
};

}  // namespace lumora::omr
