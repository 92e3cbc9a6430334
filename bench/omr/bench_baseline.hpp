// Timing helpers shared by the reading benchmarks, and their common baseline: libjpeg-turbo
// decoding the page's JPEG into a buffer kept from run to run.
#pragma once

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <turbojpeg.h>

#include "host/command_table.hpp"
#include "host/dispatcher.hpp"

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

// The baseline decode run where the station's own page work runs: as a job of the dispatcher's
// worker pool, timed inside the job (so the hand-offs between threads count against the reading,
// not the baseline). On a machine whose cores run at different speeds at a given moment, a decode
// timed on the benchmark's own thread would compare one core against another.
struct WorkerDecode {
    std::string jpeg;
    bool colour = false;
    std::vector<unsigned char> buffer;

    static constexpr const char* kCommand = "bench_decode_jpeg";

    // The application's commands plus the baseline job, which decodes the page set in this object.
    std::vector<host::Command> command_table() {
        std::vector<host::Command> table = host::command_table();
        host::Command decode;
        decode.name = kCommand;
        decode.runs_on = host::RunsOn::Worker;
        decode.body = [this](const host::Args&, host::CommandContext&) -> host::Answer {
            return nlohmann::ordered_json(decode_jpeg_ms(jpeg, colour, buffer));
        };
        table.push_back(std::move(decode));
        return table;
    }

    // One baseline decode of the page set above, through a dispatcher built on command_table(): the
    // job's own time, or a negative number if the call failed.
    double time(host::Dispatcher& dispatcher) {
        const auto answer = dispatcher.call_and_wait(kCommand, nlohmann::json::object());
        return answer.ok() ? answer->get<double>() : -1.0;
    }
};

}  // namespace lumora::bench
