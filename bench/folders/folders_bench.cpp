// How long the UI waits for list_folder_items (a stage of 1000 items) and next_pending_file (an
// input folder of 2000 PDFs), each against a plain directory listing of the same folder measured in
// the same run. Prints medians of several rounds and the ratio.
//
//   build/folders_bench [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "host/dispatcher.hpp"
#include "host/record_crypto.hpp"

namespace {

namespace fs = std::filesystem;
using namespace lumora;
using Clock = std::chrono::steady_clock;

constexpr int kItems = 1000;
constexpr int kPdfs = 2000;

void write_file(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// The baseline: names of a folder's entries, nothing else.
std::size_t plain_listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    return names.size();
}

// The raw bytes of every record of a stage, without opening them: what reading costs before the cipher.
std::size_t raw_record_reads(const fs::path& stage) {
    std::size_t bytes = 0;
    for (const auto& entry : fs::directory_iterator(stage)) {
        std::ifstream in(entry.path() / (entry.path().filename().string() + ".bkl"), std::ios::binary);
        bytes += std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()).size();
    }
    return bytes;
}

template <class F>
double median_ms(int rounds, F&& run) {
    std::vector<double> times;
    for (int r = 0; r < rounds; ++r) {
        const auto start = Clock::now();
        run();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void report(const char* what, double command_ms, const char* baseline, double baseline_ms) {
    std::printf("%-44s %9.3f ms   baseline %-28s %8.3f ms   ratio %6.1fx\n", what, command_ms, baseline, baseline_ms,
                command_ms / baseline_ms);
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    std::random_device rd;
    const fs::path root = fs::temp_directory_path() / ("lumora-folders-bench-" + std::to_string(rd()));
    const fs::path input = root / "in";
    const fs::path stage = root / "out" / "queue" / "W" / "F";
    fs::create_directories(input);
    fs::create_directories(stage);

    // A stage of 1000 items, each with its PDF and a record of a typical size.
    std::string record = R"({"decision":"queue","result":{"fields":[)";
    for (int f = 0; f < 12; ++f) record += R"({"name":"roll_number","value":"0012345","confidence":0.98,"flagged":false},)";
    record += R"({}]},"scanned_at":"2025-01-31T09:05:07.123Z"})";
    for (int i = 0; i < kItems; ++i) {
        const std::string stem = "sheet-" + std::to_string(i) + "_2025-01-31T09_05_07_123Z";
        fs::create_directory(stage / stem);
        write_file(stage / stem / (stem + ".pdf"), "%PDF-1.4");
        write_file(stage / stem / (stem + ".bkl"), *host::seal_record(record));
    }
    // An input folder of 2000 settled PDFs.
    const auto settled = fs::file_time_type::clock::now() - std::chrono::seconds(60);
    for (int i = 0; i < kPdfs; ++i) {
        const fs::path pdf = input / ("scan-" + std::to_string(i) + ".pdf");
        write_file(pdf, "%PDF-1.4");
        fs::last_write_time(pdf, settled);
    }

    host::ManagedState state;
    host::NullEventSink events;
    host::Dispatcher dispatcher(state, events);
    const nlohmann::json list_args = {{"outputFolder", (root / "out").string()}, {"folder", "queue"},
                                      {"windowShortName", "W"}, {"formatShortName", "F"}};
    const nlohmann::json next_args = {{"inputFolder", input.string()}};
    // Warm the caches once so that every round sees the same state.
    if (dispatcher.call_and_wait("list_folder_items", list_args)->size() != kItems ||
        dispatcher.call_and_wait("next_pending_file", next_args)->is_null()) {
        std::fprintf(stderr, "folders_bench: fixture not as expected\n");
        return 1;
    }
    plain_listing(stage);
    plain_listing(input);

    std::printf("folders_bench: median of %d rounds each (record of %zu bytes)\n", rounds, record.size());
    const double list_ms = median_ms(rounds, [&] { dispatcher.call_and_wait("list_folder_items", list_args); });
    const double stage_listing_ms = median_ms(rounds, [&] { plain_listing(stage); });
    const double raw_reads_ms = median_ms(rounds, [&] { raw_record_reads(stage); });
    report("list_folder_items, 1000 items", list_ms, "listing of the stage", stage_listing_ms);
    report("  reading 1000 records without opening them", raw_reads_ms, "listing of the stage", stage_listing_ms);
    const double next_ms = median_ms(rounds, [&] { dispatcher.call_and_wait("next_pending_file", next_args); });
    const double input_listing_ms = median_ms(rounds, [&] { plain_listing(input); });
    report("next_pending_file, 2000 PDFs", next_ms, "listing of the input folder", input_listing_ms);

    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
