// Masks a 40-page booklet of 300 dpi JPEG pages (two leading pages whole, B-copy bands after the
// main booklet) and compares the time with copying the same file, measured in the same run. The
// copy goes through user space and is flushed to disk like the masked copy, so the ratio shows
// what the PDF work adds to moving the bytes. Goal: at most 3 times the copy.
//
//   mask_bench [--pages N] [--runs N] [--folder DIR]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "omr/masked_copy.hpp"
#include "omr/pdf_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Copies `from` to a new file `to` through a 1 MiB buffer, as a copy tool does, flushed to disk.
void copy_file(const std::string& from, const std::string& to) {
    static std::vector<char> buffer(1 << 20);
    fs::remove(to);
    std::FILE* in = std::fopen(from.c_str(), "rb");
    std::FILE* out = std::fopen(to.c_str(), "wb");
    bool ok = in && out;
    while (ok) {
        const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), in);
        if (n == 0) break;
        ok = std::fwrite(buffer.data(), 1, n, out) == n;
    }
    ok = ok && !std::ferror(in) && std::fflush(out) == 0 && ::fsync(fileno(out)) == 0;
    if (in) std::fclose(in);
    if (out) ok = std::fclose(out) == 0 && ok;
    if (!ok) {
        std::fprintf(stderr, "copy failed: %s\n", to.c_str());
        std::exit(1);
    }
}

template <class F>
double elapsed_ms(F&& run) {
    const auto start = Clock::now();
    run();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int pages = 40, runs = 7;
    std::string folder = (fs::temp_directory_path() / "lumora-mask-bench").string();
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--pages") pages = std::atoi(argv[i + 1]);
        else if (flag == "--runs") runs = std::atoi(argv[i + 1]);
        else if (flag == "--folder") folder = argv[i + 1];
    }
    fs::create_directories(folder);
    const std::string source = folder + "/booklet.pdf";
    const std::string copy = folder + "/booklet_copy.pdf";
    const std::string masked = folder + "/booklet_masked.pdf";

    // A4 at 300 dpi: 2480 × 3508 pixels per page, grey JPEG.
    lumora::testing::BookletSpec booklet_layout;
    booklet_layout.pages = pages;
    booklet_layout.image_width = 2480;
    booklet_layout.image_height = 3508;
    booklet_layout.jpeg_quality = 85;
    lumora::testing::write_booklet(source, booklet_layout);
    const double mib = double(fs::file_size(source)) / (1024 * 1024);
    std::printf("booklet: %d pages of 2480x3508 JPEG, %.1f MiB\n", pages, mib);

    const lumora::omr::BCopyMaskConfig b_copy{0.15, lumora::omr::MaskPosition::Top, 4};
    auto mask = [&] {
        fs::remove(masked);
        auto done = lumora::omr::mask_queue_item(source, 2, std::uint32_t(pages * 3 / 4), b_copy);
        if (!done) {
            std::fprintf(stderr, "masking failed: %s\n", done.error().c_str());
            std::exit(1);
        }
    };
    // Warm the page cache and both code paths once, and let the booklet reach the disk, so that
    // neither side pays for writing the fixture.
    copy_file(source, copy);
    mask();
    ::sync();

    // Alternate the two so that both see the same load of the machine.
    std::vector<double> copy_times, mask_times;
    for (int i = 0; i < runs; ++i) {
        copy_times.push_back(elapsed_ms([&] { copy_file(source, copy); }));
        mask_times.push_back(elapsed_ms(mask));
    }
    const double copy_ms = median(copy_times), mask_ms = median(mask_times);
    std::printf("baseline copy (read, write, fsync): %8.1f ms  (median of %d)\n", copy_ms, runs);
    std::printf("mask_queue_item:                     %8.1f ms  (median of %d)\n", mask_ms, runs);
    std::printf("ratio mask / copy: %.2f  (goal <= 3)\n", mask_ms / copy_ms);
    fs::remove_all(folder);
    return 0;
}
