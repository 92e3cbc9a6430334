#include "host/page_buffers.hpp"

namespace lumora::host {

omr::Image PageBufferPool::take() {
    std::lock_guard lock(mutex_);
    if (spares_.empty()) return {};
    omr::Image image = std::move(spares_.back());
    spares_.pop_back();
    return image;
}

void PageBufferPool::give_back(omr::Image&& image) {
    if (image.pixels.capacity() == 0) return;
    std::lock_guard lock(mutex_);
    if (spares_.size() >= kMaxSpares) spares_.erase(spares_.begin());  // the oldest goes
    spares_.push_back(std::move(image));
}

void PageBufferPool::give_back(omr::ScanSession&& session) {
    // Grey first: the colour image (the decoded page) is then the next to be taken for decoding.
    give_back(std::move(session.grey));
    give_back(std::move(session.colour));
}

std::size_t PageBufferPool::spare_count() {
    std::lock_guard lock(mutex_);
    return spares_.size();
}

}  // namespace lumora::host
