/*
 * Builds the two JSON objects that describe the machine and the program. The distribution's
 * version is read from a text file on every call, with the kernel release standing in when that
 * yields nothing.
 */
#include "shell/system_info.hpp"

#include <fstream>
#include <string>

#include <sys/utsname.h>

#include "host/app_config.hpp"

namespace lumora::shell {
namespace {

// VERSION_ID of /etc/os-release ("12" on Debian 12), without quotes; empty when absent.
std::string distribution_version() {
    std::ifstream in("/etc/os-release");
    std::string line;
    while (std::getline(in, line)) {
        // rfind with position 0 matches only at the start of the line; the prefix is 11 characters
        // long.
        if (line.rfind("VERSION_ID=", 0) != 0) continue;
        std::string value = line.substr(11);
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'')) value = value.substr(1, value.size() - 2);
        return value;
    }
    return "";
}

}  // namespace

nlohmann::ordered_json os_info() {
    utsname name{};
    uname(&name);
    std::string version = distribution_version();
    // Also reached when the file cannot be opened, since the read loop then never runs.
    if (version.empty()) version = name.release;
    std::string arch = name.machine;
    if (arch == "arm64") arch = "aarch64";
    nlohmann::ordered_json info;
    info["platform"] = "linux";
    info["version"] = version;
    info["arch"] = arch;
    return info;
}

nlohmann::ordered_json app_info() {
    nlohmann::ordered_json info;
    info["name"] = config::kProductName;
    info["version"] = config::kVersion;
    info["identifier"] = config::kIdentifier;
    return info;
}

}  // namespace lumora::shell
