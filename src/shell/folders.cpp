/*
 * Works out per-user folders from the environment, falling back to the home folder, and appends
 * the application identifier. Paths are only composed here; no folder is created.
 */
#include "shell/folders.hpp"

#include <cstdlib>

#include <pwd.h>
#include <unistd.h>

#include "host/app_config.hpp"

namespace lumora::shell {
namespace {

std::string environment(const char* name) {
    // getenv() returns null for an unset variable, which can't construct a std::string, so unset
    // and empty look the same to callers.
    const char* value = std::getenv(name);
    return value ? value : "";
}

// An XDG base folder: the variable when it holds an absolute path, else HOME + fallback.
std::string xdg_folder(const char* variable, const char* fallback) {
    std::string value = environment(variable);
    // A relative value is ignored: XDG_CACHE_HOME="cache" with HOME="/home/u" gives
    // "/home/u/.cache".
    if (!value.empty() && value.front() == '/') return value;
    return home_folder() + fallback;
}

}  // namespace

std::string home_folder() {
    std::string home = environment("HOME");
    if (!home.empty()) return home;
    // Without HOME, the user database entry for the real user id decides.
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return "/";
}

std::string app_cache_folder() { return xdg_folder("XDG_CACHE_HOME", "/.cache") + "/" + config::kIdentifier; }
std::string app_data_folder() { return xdg_folder("XDG_DATA_HOME", "/.local/share") + "/" + config::kIdentifier; }

}  // namespace lumora::shell
