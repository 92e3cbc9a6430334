// A TIFF file held in memory, for libtiff's fax codecs: CCITT data from a PDF is wrapped in a
// one-strip TIFF and read back through libtiff, and the synthesizer encodes its fax pages the same
// way. libtiff's messages are caught per file (never printed) and the first one is kept.
#pragma once

#include <cstdint>
#include <string>

#include <tiffio.h>

namespace lumora::omr {

class MemoryTiff {
public:
    // Opens `bytes` for reading ("r") or an empty file for writing ("w"); `file()` is null when
    // libtiff refused (see `message()`).
    MemoryTiff(std::string bytes, const char* mode);
    ~MemoryTiff();
    MemoryTiff(const MemoryTiff&) = delete;
    MemoryTiff& operator=(const MemoryTiff&) = delete;

    TIFF* file() const { return tiff_; }
    // Closes the file (a written file is complete only then) and returns its bytes.
    const std::string& close();
    // libtiff's first error or warning about this file, empty when it said nothing.
    const std::string& message() const { return message_; }

private:
    static tmsize_t read(thandle_t self, void* data, tmsize_t size);
    static tmsize_t write(thandle_t self, void* data, tmsize_t size);
    static toff_t seek(thandle_t self, toff_t offset, int whence);
    static int close_proc(thandle_t) { return 0; }
    static toff_t size(thandle_t self);
    static int note(TIFF*, void* self, const char* module, const char* format, va_list args);

    std::string bytes_;
    std::size_t position_ = 0;
    std::string message_;
    TIFF* tiff_ = nullptr;
};

}  // namespace lumora::omr
