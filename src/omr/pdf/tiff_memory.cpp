/*
 * Lets libtiff read and write a std::string as if it were a file. The constructor hands libtiff
 * the object's own address, and the static callbacks cast it back to reach the shared bytes and
 * position. Reads and writes both advance that one position, and seeking moves it. A written
 * file's bytes are to be taken from close(), since libtiff may still write while closing.
 */
#include "omr/pdf/tiff_memory.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace lumora::omr {

MemoryTiff::MemoryTiff(std::string bytes, const char* mode) : bytes_(std::move(bytes)) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, &MemoryTiff::note, this);
    TIFFOpenOptionsSetWarningHandlerExtR(options, &MemoryTiff::note, this);
    // A page of the engine's largest size needs 15 MB at one bit per pixel; more is a damaged file.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, 64 << 20);
    // "m": no memory mapping (there is no file to map).
    const std::string flags = std::string(mode) + "m";
    // Callbacks may already run during this call, before tiff_ is set, so they use only the other
    // members.
    tiff_ = TIFFClientOpenExt("page image", flags.c_str(), this, &MemoryTiff::read, &MemoryTiff::write,
                              &MemoryTiff::seek, &MemoryTiff::close_proc, &MemoryTiff::size, nullptr, nullptr, options);
    TIFFOpenOptionsFree(options);
}

// Closing here, while bytes_ still exists, matters because TIFFClose can call write().
MemoryTiff::~MemoryTiff() { close(); }

const std::string& MemoryTiff::close() {
    // Clearing the pointer below makes a second close, such as the destructor's, just return the
    // bytes.
    if (tiff_) TIFFClose(tiff_);
    tiff_ = nullptr;
    return bytes_;
}

tmsize_t MemoryTiff::read(thandle_t self, void* data, tmsize_t size) {
    auto* t = static_cast<MemoryTiff*>(self);
    if (size < 0 || t->position_ >= t->bytes_.size()) return 0;
    const std::size_t n = std::min(std::size_t(size), t->bytes_.size() - t->position_);
    std::memcpy(data, t->bytes_.data() + t->position_, n);
    t->position_ += n;
    return tmsize_t(n);
}

tmsize_t MemoryTiff::write(thandle_t self, void* data, tmsize_t size) {
    auto* t = static_cast<MemoryTiff*>(self);
    if (size < 0) return -1;
    const std::size_t n = std::size_t(size);
    // Grows only for the part past the end: 6 bytes at position 8 of 10 overwrite two and extend
    // the string to 14. A gap left by seeking further is filled with zeros.
    if (t->bytes_.size() < t->position_ + n) t->bytes_.resize(t->position_ + n);
    std::memcpy(t->bytes_.data() + t->position_, data, n);
    t->position_ += n;
    return size;
}

toff_t MemoryTiff::seek(thandle_t self, toff_t offset, int whence) {
    auto* t = static_cast<MemoryTiff*>(self);
    std::size_t base = whence == SEEK_CUR ? t->position_ : whence == SEEK_END ? t->bytes_.size() : 0;
    // The offset is unsigned, so a step back works by wraparound: with 64-bit sizes, -4 from
    // position 10 gives 6.
    t->position_ = base + std::size_t(offset);
    return toff_t(t->position_);
}

toff_t MemoryTiff::size(thandle_t self) { return toff_t(static_cast<MemoryTiff*>(self)->bytes_.size()); }

int MemoryTiff::note(TIFF*, void* self, const char* module, const char* format, va_list args) {
    auto* t = static_cast<MemoryTiff*>(self);
    // Errors and warnings share this slot, so an early warning keeps a later error from being
    // recorded. Text beyond 511 characters is cut.
    if (t->message_.empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, args);
        t->message_ = text;
        (void)module;
    }
    return 1;  // handled: libtiff prints nothing
}

}  // namespace lumora::omr
