// Reading one sheet with its blank page (blank-difference path) and without (self-registration
// path), through the dispatcher as the UI calls it (scan_extract + scan_align + scan_decode), against
// the libjpeg-turbo decode of the same page measured in the same run, at 150, 200, 300 and 400 dpi.
// The blank's preparation happens once per process and is reported on its own, as is its description
// at a lower-resolution scan's scale (once per scale step, paid by the first such sheet: a warm-up
// round here).
//
// usage: lumora-bench-blank [--runs N]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_baseline.hpp"
#include "corpus.hpp"
#include "host/commands/blank_commands.hpp"
#include "host/dispatcher.hpp"
#include "omr/align/align.hpp"
#include "omr/blank/blank_reference.hpp"
#include "omr/image/image_codec.hpp"
#include "render.hpp"
#include "sheet_layout.hpp"

namespace {

using lumora::bench::Clock;
using lumora::bench::median;
using lumora::bench::ms_since;
using lumora::synth::Encoding;
// With the default 9 runs the loop makes 12 rounds and keeps the last 9, so loading the blank and
// the first use of the worker threads stay out of the medians.
constexpr int kWarmUp = 3;

}  // namespace

int main(int argc, char** argv) {
    int runs = 9;
    if (argc == 3 && std::string(argv[1]) == "--runs") runs = std::max(1, std::atoi(argv[2]));
    const auto folder = std::filesystem::temp_directory_path() / ("lumora-bench-blank-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto tmpl = lumora::synth::sheet_template();
    const nlohmann::json template_json = lumora::synth::template_json(tmpl);

    // The blank as the designer uploads it: the unmarked sheet at the design resolution, as PNG.
    const std::string blank_path = (folder / "blank").string();
    {
        auto png = lumora::omr::encode_png(lumora::synth::render_sheet(tmpl, nullptr, 1.0));
        std::ofstream(blank_path, std::ios::binary) << *png;
    }
    std::vector<double> prepare, scaled;
    for (int i = 0; i < 3; ++i) {
        auto start = Clock::now();
        auto grey = lumora::omr::load_blank_page(blank_path);
        auto aligned = lumora::omr::align_page(*grey, tmpl);
        auto reference = lumora::omr::prepare_blank_reference(std::move(grey.value()), aligned->transform, tmpl);
        if (!reference) return 1;
        prepare.push_back(ms_since(start));
        // What the first sheet of a lower resolution adds: the blank described at its scale.
        start = Clock::now();
        if (!reference->scales->at(reference->grey, reference->test_pairs, 0.75)->ok) return 1;
        scaled.push_back(ms_since(start));
    }

    lumora::host::ManagedState state;
    lumora::host::NullEventSink events;
    lumora::bench::WorkerDecode baseline_job;
    const auto table = baseline_job.command_table();
    lumora::host::Dispatcher dispatcher(state, events, &table);

    std::printf("lumora-bench-blank: median of %d runs; baseline = libjpeg-turbo decode of the same page on a worker thread\n",
                runs);
    std::printf("blank preparation (once per process, 200 dpi PNG): %.1f ms; its descriptors at a 150 dpi scan's scale "
                "(once per scale step): %.1f ms\n\n",
                median(prepare), median(scaled));
    std::printf("%-18s %10s %14s %7s %14s %7s\n", "page", "decode ms", "with blank ms", "ratio", "no blank ms", "ratio");
    for (double dpi : {150.0, 200.0, 300.0, 400.0}) {
        for (Encoding e : {Encoding::JpegGrey, Encoding::JpegRgb}) {
            lumora::synth::CorpusOptions options;
            options.dpi = dpi;
            options.encoding = e;
            options.seed = 5;
            const auto plan = lumora::synth::plan_sheet(options, tmpl, 0);
            auto encoded = lumora::synth::synthesize_sheet(plan, tmpl);
            const bool colour = e == Encoding::JpegRgb;
            const std::string label = std::to_string(int(dpi)) + " dpi " + (colour ? "colour" : "grey");
            const std::string pdf = (folder / (label + ".pdf")).string();
            if (!encoded || !lumora::synth::write_image_pdf(pdf, {*encoded}, dpi)) return 1;

            std::vector<double> decode, with_blank, without_blank;
            baseline_job.jpeg = encoded->data;
            baseline_job.colour = colour;
            for (int i = 0; i < runs + kWarmUp; ++i) {
                const double d = baseline_job.time(dispatcher);
                if (d < 0) return 1;
                double t[2] = {0, 0};
                for (int use_blank = 0; use_blank < 2; ++use_blank) {
                    const auto start = Clock::now();
                    bool ok = dispatcher.call_and_wait("scan_extract", {{"pdfPath", pdf}}).ok();
                    ok = ok && dispatcher.call_and_wait("scan_align", {{"pdfPath", pdf}, {"template", template_json}}).ok();
                    auto answer = dispatcher.call_and_wait(
                        "scan_decode", {{"pdfPath", pdf},
                                        {"template", template_json},
                                        {"blankPath", use_blank ? nlohmann::json(blank_path) : nlohmann::json()}});
                    t[use_blank] = ms_since(start);
                    if (!ok || !answer.ok()) {
                        std::fprintf(stderr, "reading %s failed\n", label.c_str());
                        return 1;
                    }
                    if (use_blank && (*answer)["blank_status"] != "used") {
                        std::fprintf(stderr, "blank not used for %s\n", label.c_str());
                        return 1;
                    }
                }
                if (i < kWarmUp) continue;  // the first call with the blank also prepares it
                decode.push_back(d);
                without_blank.push_back(t[0]);
                with_blank.push_back(t[1]);
            }
            const double base = median(decode);
            std::printf("%-18s %10.1f %14.1f %7.2f %14.1f %7.2f\n", label.c_str(), base, median(with_blank),
                        median(with_blank) / base, median(without_blank), median(without_blank) / base);
        }
    }
    std::filesystem::remove_all(folder);
    return 0;
}
