/*
 * Builds each page-wide result on its first request and keeps it in a member, so the returned
 * references stay valid as long as the PageWork lives.
 */
#include "omr/blank/page_work.hpp"

namespace lumora::omr {

const BlankdiffPage& PageWork::blankdiff() {
    if (!blankdiff_) blankdiff_ = std::make_unique<BlankdiffPage>(page_.grey, transform_, *blank_);
    return *blankdiff_;
}

const ColourChannels& PageWork::channels() {
    if (!channels_) {
        channels_ = std::make_unique<ColourChannels>(
            split_channels(page_.colour_is_grey() ? ImageView(page_.grey) : ImageView(page_.colour)));
    }
    return *channels_;
}

}  // namespace lumora::omr
