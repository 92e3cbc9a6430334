// Timing helpers shared by the reading benchmarks, and their common baseline: libjpeg-turbo
// decoding the page's JPEG into a buffer kept from run to run.
#pragma once

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <turbojpeg.h>

namespace lumora::bench {

using Clock = std::chrono::steady_clock;

inline double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

inline double decode_jpeg_ms(const std::string& jpeg, bool colour, std::vector<unsigned char>& buffer) {
    const auto start = Clock::now();
    tjhandle tj = tjInitDecompress();
    int w = 0, h = 0, sub = 0, cs = 0;
    const auto* data = reinterpret_cast<const unsigned char*>(jpeg.data());
    tjDecompressHeader3(tj, data, jpeg.size(), &w, &h, &sub, &cs);
    buffer.resize(std::size_t(w) * h * (colour ? 3 : 1));
    tjDecompress2(tj, data, jpeg.size(), buffer.data(), w, 0, h, colour ? TJPF_RGB : TJPF_GRAY, 0);
    tjDestroy(tj);
    return ms_since(start);
}

}  // namespace lumora::bench
