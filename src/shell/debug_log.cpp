#include "shell/debug_log.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <unistd.h>

namespace lumora::shell {

bool debug_enabled() {
    static const bool enabled = [] {
        const char* value = std::getenv("LUMORA_DEBUG");
        return value && *value && std::string(value) != "0";
    }();
    return enabled;
}

void debug_log(const std::string& line) {
    if (debug_enabled()) std::fprintf(stderr, "%s\n", line.c_str());
}

long milliseconds_since_start() {
    // The process's own CPU-independent age: now minus its start in the boot-time clock.
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    FILE* stat = std::fopen("/proc/self/stat", "r");
    if (!stat) return -1;
    char buffer[1024];
    const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, stat);
    std::fclose(stat);
    buffer[n] = '\0';
    // Field 22 (starttime, in clock ticks since boot) counts from after the ")" closing the name.
    const char* p = std::strrchr(buffer, ')');
    if (!p) return -1;
    unsigned long long start_ticks = 0;
    int field = 2;
    for (const char* q = p + 1; *q && field < 22; ++q) {
        if (*q == ' ') {
            ++field;
            if (field == 22) start_ticks = std::strtoull(q + 1, nullptr, 10);
        }
    }
    const double ticks = double(sysconf(_SC_CLK_TCK));
    const double since_boot_ms = double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
    return long(since_boot_ms - double(start_ticks) / ticks * 1000.0);
}

}  // namespace lumora::shell
