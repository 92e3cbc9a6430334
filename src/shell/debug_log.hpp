// Diagnostic lines on standard error, only when LUMORA_DEBUG is set in the environment: the host
// otherwise keeps standard error for the lines its commands define. Never pass secrets here.
#pragma once

#include <string>

namespace lumora::shell {

bool debug_enabled();
void debug_log(const std::string& line);
// Milliseconds since the process started (for start-up timings).
long milliseconds_since_start();

}  // namespace lumora::shell
