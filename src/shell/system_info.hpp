// What the UI learns about the machine and the program: "os.info" and "app.info".
#pragma once

#include <nlohmann/json.hpp>

namespace lumora::shell {

// {"platform": "linux", "version": the distribution's version (or the kernel's), "arch": "x86_64" ...}
nlohmann::ordered_json os_info();
// {"name", "version", "identifier"} of this build.
nlohmann::ordered_json app_info();

}  // namespace lumora::shell
