// Masks a 40-page booklet of 300 dpi JPEG pages (two leading pages whole, then a B copy every two
// pages, each with its identity band cleared in the page's JPEG) and compares the time with two
// baselines measured in the same run:
// - copying the same file through user space, flushed to disk like the masked copy: the ratio shows
//   what the PDF work adds to moving the bytes (goal: at most 3 times the copy);
// - decoding the band pages' JPEGs with libjpeg-turbo: the least any re-encoding of those pages
//   would cost, so the ratio shows how the band clearing compares with the cheapest pixel route.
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

#include <turbojpeg.h>

#include "omr/mask/mask_plan.hpp"
#include "omr/mask/masked_copy.hpp"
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

// Decodes each JPEG to grey pixels, as a re-encoder would have to before touching a pixel.
void decode_jpegs(const std::vector<std::string>& jpegs) {
    static std::vector<unsigned char> pixels;
    tjhandle tj = tjInitDecompress();
    for (const auto& jpeg : jpegs) {
        int w = 0, h = 0, sub = 0, cs = 0;
        const auto* data = reinterpret_cast<const unsigned char*>(jpeg.data());
        bool ok = tjDecompressHeader3(tj, data, jpeg.size(), &w, &h, &sub, &cs) == 0;
        pixels.resize(std::size_t(w) * h);
        ok = ok && tjDecompress2(tj, data, jpeg.size(), pixels.data(), w, 0, h, TJPF_GRAY, 0) == 0;
        if (!ok) {
            std::fprintf(stderr, "decoding failed: %s\n", tjGetErrorStr2(tj));
            std::exit(1);
        }
    }
    tjDestroy(tj);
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
    const auto jpegs = lumora::testing::write_booklet(source, booklet_layout);
    const double mib = double(fs::file_size(source)) / (1024 * 1024);
    std::printf("booklet: %d pages of 2480x3508 JPEG, %.1f MiB\n", pages, mib);

    // The main booklet is the two whole-masked pages; a B copy starts on every second page after it.
    const std::uint32_t whole = 2, total_sheets = 2;
    const lumora::omr::BCopyMaskConfig b_copy{0.15, lumora::omr::MaskPosition::Top, 2};
    std::vector<std::string> band_jpegs;
    const auto plan = lumora::omr::plan_page_masks(std::size_t(pages), whole, total_sheets, b_copy);
    for (std::size_t i = 0; i < plan.size(); ++i) {
        if (plan[i].action == lumora::omr::PageAction::Band) band_jpegs.push_back(jpegs[i]);
    }
    std::printf("masking: %u pages whole, %zu band pages (15%% of the height, top)\n", whole, band_jpegs.size());
    auto mask = [&] {
        fs::remove(masked);
        auto done = lumora::omr::mask_queue_item(source, whole, total_sheets, b_copy);
        if (!done) {
            std::fprintf(stderr, "masking failed: %s\n", done.error().c_str());
            std::exit(1);
        }
    };
    // Warm the page cache and both code paths once, and let the booklet reach the disk, so that
    // neither side pays for writing the fixture.
    copy_file(source, copy);
    mask();
    decode_jpegs(band_jpegs);
    ::sync();

    // Alternate the three so that all see the same load of the machine.
    std::vector<double> copy_times, decode_times, mask_times;
    for (int i = 0; i < runs; ++i) {
        copy_times.push_back(elapsed_ms([&] { copy_file(source, copy); }));
        decode_times.push_back(elapsed_ms([&] { decode_jpegs(band_jpegs); }));
        mask_times.push_back(elapsed_ms(mask));
    }
    const double copy_ms = median(copy_times), decode_ms = median(decode_times), mask_ms = median(mask_times);
    std::printf("baseline copy (read, write, fsync):  %8.1f ms  (median of %d)\n", copy_ms, runs);
    std::printf("baseline decode of the band JPEGs:   %8.1f ms  (median of %d)\n", decode_ms, runs);
    std::printf("mask_queue_item:                      %8.1f ms  (median of %d)\n", mask_ms, runs);
    std::printf("ratio mask / copy: %.2f  (goal <= 3)\n", mask_ms / copy_ms);
    std::printf("ratio mask / band JPEG decode: %.2f\n", mask_ms / decode_ms);
    fs::remove_all(folder);
    return 0;
}
