// Reading one sheet (scan_extract + scan_align + scan_decode through the dispatcher) and previewing
// a page (get_page_preview), against the libjpeg-turbo decode of the same page measured in the same
// run. Pages are synthesized: A4 at 200 and 300 dpi, grey and colour JPEG. A black-and-white page
// (CCITT Group 4, as document scanners store 1-bit scans) is measured against decoding its fax data
// with libtiff alone.
//
// usage: lumora-bench-reading [--runs N] [--only PREFIX]
// --only keeps the JPEG pages whose label starts with PREFIX (say "150") and skips the other tables,
// to profile one page.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <spng.h>

#include "bench_baseline.hpp"
#include "corpus.hpp"
#include "host/dispatcher.hpp"
#include "omr/pdf/pdf_pages.hpp"
#include "omr/pdf/tiff_memory.hpp"
#include "sheet_layout.hpp"

namespace {

using lumora::bench::Clock;
using lumora::bench::median;
using lumora::bench::ms_since;

// Rounds run before measuring: the station reads sheet after sheet, so what counts is the steady
// state, once the worker threads have met pages of this size.
constexpr int kWarmUp = 10;
using lumora::synth::Encoding;

// One page to measure. `pdf` is the path of the file the commands read, and `jpeg` holds the
// compressed bytes the baseline decodes on its own. For the 1-bit pages `jpeg` carries a TIFF
// built by g4_tiff instead, and `colour` stays false.
struct Page {
    std::string label;
    std::string pdf;
    std::string jpeg;
    bool colour = false;
};

// PNG with libspng's default settings, to show what the preview's fast settings save.
double default_png_ms(const lumora::omr::Image& image) {
    const auto start = Clock::now();
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    // Output goes to a buffer that libspng allocates and grows itself, so no file or stream
    // writing enters the time.
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{};
    ihdr.width = image.width;
    ihdr.height = image.height;
    ihdr.bit_depth = 8;
    // Any channel count other than 1 is declared as 8-bit RGB. SPNG_FMT_PNG below means the pixels
    // already have the header's layout, so the buffer must be exactly width × height × channels
    // bytes or the encoder refuses it.
    ihdr.color_type = image.channels == 1 ? SPNG_COLOR_TYPE_GRAYSCALE : SPNG_COLOR_TYPE_TRUECOLOR;
    spng_set_ihdr(ctx, &ihdr);
    spng_encode_image(ctx, image.pixels.data(), image.pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    std::size_t len = 0;
    int err = 0;
    // spng_get_png_buffer passes ownership of the encoded bytes to the caller, so they must be
    // freed here; spng_ctx_free no longer does it.
    std::free(spng_get_png_buffer(ctx, &len, &err));
    spng_ctx_free(ctx);
    return ms_since(start);
}

// A one-strip TIFF holding a page's Group 4 data, built once; decoding it is the 1-bit baseline.
std::string g4_tiff(const std::string& data, std::uint32_t width, std::uint32_t height) {
    lumora::omr::MemoryTiff writer({}, "w");
    TIFF* t = writer.file();
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    // With as many rows per strip as the image has, the whole page is strip 0, the only one
    // decode_g4_ms reads.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, height);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    // The raw call stores the bytes as they are, already Group 4 compressed, without running
    // libtiff's encoder. The tags above must therefore describe the data correctly. The const_cast
    // is there because libtiff takes a non-const pointer.
    TIFFWriteRawStrip(t, 0, const_cast<char*>(data.data()), tmsize_t(data.size()));
    return writer.close();
}

// libtiff alone: open the TIFF in memory and decode its strip into a buffer kept between runs.
double decode_g4_ms(const std::string& tiff, std::vector<unsigned char>& buffer) {
    const auto start = Clock::now();
    lumora::omr::MemoryTiff reader(tiff, "r");
    // TIFFStripSize gives the decoded size, with rows rounded up to whole bytes: 1654 × 2339
    // pixels at 1 bit take 207 bytes a row, 484,173 in all. Once the buffer has that size, later
    // rounds on the same page allocate nothing here.
    buffer.resize(std::size_t(TIFFStripSize(reader.file())));
    // A negative time marks a failed decode; the caller has to test for it before using the
    // figure.
    if (TIFFReadEncodedStrip(reader.file(), 0, buffer.data(), tmsize_t(buffer.size())) < 0) return -1;
    return ms_since(start);
}

// The highest resident size since the process began, so it also covers synthesizing the pages and
// not just reading them. Linux gives ru_maxrss in KiB, hence the single division by 1024.
long peak_rss_mib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

}  // namespace

// Synthesizes all pages first, then builds one dispatcher and sends every measured command through
// it. Three tables follow: JPEG pages, 1-bit pages and previews. Exits with 2 on an unknown option
// and 1 when a page cannot be made or a call fails.
int main(int argc, char** argv) {
    int runs = 15;
    std::string only;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        // atoi yields 0 for text that is no number, and max lifts that to 1. At least one measured
        // round is required, since median() indexes into its vector and must not get an empty one.
        if (option == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
        else if (option == "--only") only = argv[i + 1];
        else {
            std::fprintf(stderr, "usage: lumora-bench-reading [--runs N] [--only PREFIX]\n");
            return 2;
        }
    }

    // The process id keeps the folders of two benchmarks running at once apart.
    const auto folder = std::filesystem::temp_directory_path() / ("lumora-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto tmpl = lumora::synth::sheet_template();
    const nlohmann::json template_json = lumora::synth::template_json(tmpl);

    std::vector<Page> pages;
    const auto add_page = [&](const std::string& label, lumora::synth::CorpusOptions options) {
        // A prefix test: rfind from position 0 can only match at the start. An empty `only`
        // matches every label, while "150" keeps "150 dpi grey" and "150 dpi colour". A skipped
        // page returns true, because false makes main give up.
        if (label.rfind(only, 0) != 0) return true;
        // `options` is a by-value copy, so the caller's stays unchanged. The same seed and sheet
        // index for every page leave the options as the only difference between them.
        options.seed = 5;
        const auto plan = lumora::synth::plan_sheet(options, tmpl, 0);
        auto encoded = lumora::synth::synthesize_sheet(plan, tmpl);
        Page page;
        page.colour = plan.encoding == Encoding::JpegRgb;
        page.label = label;
        // Named by its position in `pages`, which grows with each page added, so names stay unique
        // even when some labels are skipped.
        page.pdf = (folder / (std::to_string(pages.size()) + ".pdf")).string();
        if (!encoded || !lumora::synth::write_image_pdf(page.pdf, {*encoded}, plan.scan.dpi)) {
            std::fprintf(stderr, "cannot synthesize %s\n", label.c_str());
            return false;
        }
        page.jpeg = encoded->data;
        pages.push_back(page);
        return true;
    };
    for (double dpi : {150.0, 200.0, 300.0, 400.0}) {
        for (Encoding e : {Encoding::JpegGrey, Encoding::JpegRgb}) {
            lumora::synth::CorpusOptions options;
            options.dpi = dpi;
            options.encoding = e;
            // The label is also a key: --only matches its start, and the preview table picks its
            // pages by the prefix "300".
            if (!add_page(std::to_string(int(dpi)) + " dpi " + (e == Encoding::JpegRgb ? "colour" : "grey"), options)) return 1;
        }
    }
    // Sheets fed turned or skewed, against the upright 200 dpi grey page above.
    for (const int turns : {2, 1}) {
        // Resolution and encoding stay at the CorpusOptions defaults, while "200 grey" in the
        // label is fixed text. If those defaults change, the label has to follow. The turns 2 and
        // 1 give "180 deg" and "90 deg".
        lumora::synth::CorpusOptions options;
        options.quarter_turns = turns;
        if (!add_page("200 grey " + std::to_string(90 * turns) + " deg", options)) return 1;
    }
    {
        lumora::synth::CorpusOptions options;
        options.rotation = 10;
        if (!add_page("200 grey skew 10", options)) return 1;
    }

    // The black-and-white pages: the same sheet stored as CCITT Group 4.
    std::vector<Page> fax_pages;
    for (double dpi : {200.0, 300.0}) {
        if (!only.empty()) break;
        lumora::synth::CorpusOptions options;
        options.dpi = dpi;
        options.encoding = Encoding::CcittG4;
        options.seed = 5;
        const auto plan = lumora::synth::plan_sheet(options, tmpl, 0);
        auto encoded = lumora::synth::synthesize_sheet(plan, tmpl);
        Page page;
        page.label = std::to_string(int(dpi)) + " dpi 1-bit G4";
        // The "-g4" suffix keeps these files clear of the numbered ones from add_page.
        page.pdf = (folder / (std::to_string(int(dpi)) + "-g4.pdf")).string();
        if (!encoded || !lumora::synth::write_image_pdf(page.pdf, {*encoded}, dpi)) {
            std::fprintf(stderr, "cannot synthesize %s\n", page.label.c_str());
            return 1;
        }
        page.jpeg = g4_tiff(encoded->data, encoded->width, encoded->height);  // the baseline's input
        fax_pages.push_back(page);
    }

    lumora::host::ManagedState state;
    lumora::host::NullEventSink events;
    lumora::bench::WorkerDecode baseline_job;
    // The baseline job's body holds a pointer to baseline_job, and the dispatcher is given the
    // table's address. Both are therefore declared before the dispatcher, so that they are
    // destroyed after it, and the table is completed before the dispatcher is built.
    auto table = baseline_job.command_table();
    // The 1-bit baseline runs where the page work runs too: as a job of the worker pool.
    std::string fax_tiff;
    std::vector<unsigned char> fax_buffer;
    {
        lumora::host::Command decode;
        decode.name = "bench_decode_g4";
        decode.runs_on = lumora::host::RunsOn::Worker;
        // Captures by reference: each call decodes whatever `fax_tiff` holds at that moment. A
        // failed decode still comes back as a successful answer with a negative number, so callers
        // check both.
        decode.body = [&](const lumora::host::Args&, lumora::host::CommandContext&) -> lumora::host::Answer {
            return nlohmann::ordered_json(decode_g4_ms(fax_tiff, fax_buffer));
        };
        table.push_back(std::move(decode));
    }
    lumora::host::Dispatcher dispatcher(state, events, &table);
    // For decodes on this thread only; the worker's decode uses the buffer inside baseline_job.
    std::vector<unsigned char> buffer;

    std::printf("lumora-bench-reading: median of %d runs; baseline = libjpeg-turbo decode of the same page on a worker\n"
                "thread (\"decode main\": the same decode on the benchmark's own thread). \"read sheet\": scan_extract,\n"
                "scan_align and scan_decode one after the other; \"one call\": scan_decode with extract, the whole reading\n"
                "on one worker as the station asks for it\n\n", runs);
    std::printf("%-18s %12s %16s %8s %10s %10s %10s %12s %12s %8s\n", "page", "decode ms", "read sheet ms", "ratio",
                "extract", "align", "decode", "decode main", "one call ms", "ratio");
    for (const auto& page : pages) {
        std::vector<double> decode, decode_main, read, steps[3], one_call;
        const nlohmann::json whole_args = {
            {"pdfPath", page.pdf}, {"template", template_json}, {"blankPath", nullptr}, {"extract", true}};
        // Arguments, command names and `steps` share one index: 0 extract, 1 align, 2 decode.
        const nlohmann::json step_args[3] = {
            {{"pdfPath", page.pdf}},
            {{"pdfPath", page.pdf}, {"template", template_json}},
            {{"pdfPath", page.pdf}, {"template", template_json}, {"blankPath", nullptr}}};
        const char* commands[3] = {"scan_extract", "scan_align", "scan_decode"};
        // The job reads its page from this object, so it is set before the first call and left
        // alone while a decode may be running.
        baseline_job.jpeg = page.jpeg;
        baseline_job.colour = page.colour;
        // With the default 15 runs this makes 25 rounds, the first 10 unrecorded. Each round times
        // every variant in turn, so a change in the machine's load touches all of them and not
        // just one.
        for (int i = 0; i < runs + kWarmUp; ++i) {
            const double d = baseline_job.time(dispatcher);
            if (d < 0) return 1;
            const double d_main = lumora::bench::decode_jpeg_ms(page.jpeg, page.colour, buffer);
            double step_ms[3], total = 0;
            nlohmann::ordered_json stepwise;  // scan_decode's answer
            for (int k = 0; k < 3; ++k) {
                const auto start = Clock::now();
                auto answer = dispatcher.call_and_wait(commands[k], step_args[k]);
                if (!answer.ok()) {
                    std::fprintf(stderr, "%s of %s failed\n", commands[k], page.label.c_str());
                    return 1;
                }
                step_ms[k] = ms_since(start);
                total += step_ms[k];
                // Only scan_decode's answer is kept, to be compared with that of the single call
                // below.
                if (k == 2) stepwise = std::move(*answer);
            }
            const auto start = Clock::now();
            const auto whole = dispatcher.call_and_wait("scan_decode", whole_args);
            const double whole_ms = ms_since(start);
            // Both ways must read the page alike.
            if (!whole.ok() || *whole != stepwise) {
                std::fprintf(stderr, "scan_decode with extract of %s failed or read otherwise\n", page.label.c_str());
                return 1;
            }
            // Warm-up rounds go through the same failure and equality checks; only their times are
            // dropped.
            if (i < kWarmUp) continue;
            decode.push_back(d);
            decode_main.push_back(d_main);
            read.push_back(total);
            for (int k = 0; k < 3; ++k) steps[k].push_back(step_ms[k]);
            one_call.push_back(whole_ms);
        }
        // Each column is a median of its own, so the steps need not add up to "read sheet". Step
        // times (1, 9), (2, 1) and (9, 2) have medians 2 and 2, yet the totals 10, 3 and 11 have
        // median 10. The ratios divide two medians.
        std::printf("%-18s %12.1f %16.1f %8.2f %10.1f %10.1f %10.1f %12.1f %12.1f %8.2f\n", page.label.c_str(),
                    median(decode), median(read), median(read) / median(decode), median(steps[0]), median(steps[1]),
                    median(steps[2]), median(decode_main), median(one_call), median(one_call) / median(decode));
    }

    std::printf("\n1-bit pages: baseline = libtiff decoding the page's Group 4 data alone, on a worker thread\n");
    std::printf("%-18s %12s %16s %8s %10s %8s %12s %8s\n", "page", "libtiff ms", "read sheet ms", "ratio", "extract",
                "ratio", "preview ms", "ratio");
    for (const auto& page : fax_pages) {
        std::vector<double> decode, read, extract, preview;
        // Hands this page's TIFF to the worker job; it must be set before the first
        // bench_decode_g4 call of the page.
        fax_tiff = page.jpeg;
        const nlohmann::json pdf_args = {{"pdfPath", page.pdf}};
        for (int i = 0; i < runs + kWarmUp; ++i) {
            const auto answer = dispatcher.call_and_wait("bench_decode_g4", nlohmann::json::object());
            if (!answer.ok() || answer->get<double>() < 0) return 1;
            const double d = answer->get<double>();
            auto start = Clock::now();
            if (!dispatcher.call_and_wait("scan_extract", pdf_args).ok()) return 1;
            const double e = ms_since(start);
            if (!dispatcher.call_and_wait("scan_align", {{"pdfPath", page.pdf}, {"template", template_json}}).ok() ||
                !dispatcher.call_and_wait("scan_decode", {{"pdfPath", page.pdf}, {"template", template_json}, {"blankPath", nullptr}})
                     .ok()) {
                std::fprintf(stderr, "reading %s failed\n", page.label.c_str());
                return 1;
            }
            // `start` has not been reset since before scan_extract, so this time includes the
            // extraction: 12 ms of extracting and 20 ms for the rest give e = 12 and r = 32.
            const double r = ms_since(start);
            start = Clock::now();
            if (!dispatcher.call_and_wait("get_page_preview", pdf_args).ok()) return 1;
            const double p = ms_since(start);
            if (i < kWarmUp) continue;
            decode.push_back(d);
            extract.push_back(e);
            read.push_back(r);
            preview.push_back(p);
        }
        std::printf("%-18s %12.1f %16.1f %8.2f %10.1f %8.2f %12.1f %8.2f\n", page.label.c_str(), median(decode),
                    median(read), median(read) / median(decode), median(extract), median(extract) / median(decode),
                    median(preview), median(preview) / median(decode));
    }

    std::printf("\n%-18s %12s %16s %8s %18s %8s\n", "page", "decode ms", "preview ms", "ratio", "default PNG ms", "ratio");
    for (const auto& page : pages) {
        // Leaves the two upright 300 dpi pages, grey and colour, and nothing at all under --only.
        if (page.label.rfind("300", 0) != 0 || !only.empty()) continue;
        // Extracted once, outside the timed rounds, so the default-settings figure covers PNG
        // encoding alone while the preview figure covers the whole command.
        auto image = lumora::omr::extract_page_image(page.pdf);
        std::vector<double> decode, preview, png_default;
        baseline_job.jpeg = page.jpeg;
        baseline_job.colour = page.colour;
        for (int i = 0; i < kWarmUp + runs; ++i) {
            const double d = baseline_job.time(dispatcher);
            if (d < 0) return 1;
            const auto start = Clock::now();
            if (!dispatcher.call_and_wait("get_page_preview", {{"pdfPath", page.pdf}}).ok()) return 1;
            const double p = ms_since(start);
            if (i < kWarmUp) continue;
            decode.push_back(d);
            preview.push_back(p);
            // Rounds 10, 11 and 12 by index. With --runs 1 only round 10 exists, which still gives
            // the median one value.
            if (i < kWarmUp + 3) png_default.push_back(default_png_ms(*image));  // slow: three rounds
        }
        std::printf("%-18s %12.1f %16.1f %8.2f %18.1f %8.2f\n", page.label.c_str(), median(decode), median(preview),
                    median(preview) / median(decode), median(png_default), median(png_default) / median(decode));
    }

    // Memory held by one session: the grey page, plus the colour page for colour scans.
    std::printf("\nsession memory: ");
    for (const auto& page : pages) {
        auto image = lumora::omr::extract_page_image(page.pdf);
        const double pixels = double(image->width) * image->height;
        // Calculated from the image size, not measured: 1 byte per pixel for grey, and 1 + 3 for
        // colour, which holds the grey page and the RGB one. A 2480 × 3508 page comes to 8.3 MiB
        // in grey and 33.2 MiB in colour.
        std::printf("%s %.1f MiB; ", page.label.c_str(), pixels * (page.colour ? 4 : 1) / (1024.0 * 1024.0));
    }
    std::printf("\npeak resident memory of this process: %ld MiB\n", peak_rss_mib());
    // The PDFs have to stay until here, since the commands and the loop above open them by path.
    std::filesystem::remove_all(folder);
    return 0;
}
