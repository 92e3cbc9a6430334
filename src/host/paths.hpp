// Path rules the commands share: what counts as absolute on each platform, and a path's extension.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lumora::host {

enum class PathRules {
    Posix,    // absolute: begins with "/"
    Windows,  // absolute: a drive ("C:") or share ("//server/share") prefix followed by a root separator
};

// The rules of the platform the host was built for.
constexpr PathRules native_path_rules() {
#ifdef _WIN32
    return PathRules::Windows;
#else
    return PathRules::Posix;
#endif
}

bool is_absolute_path(std::string_view path, PathRules rules = native_path_rules());

// Characters after the last "." of the last path component ("/" or "\" separated); none when the
// component has no dot, only a leading one, or is "..".
std::optional<std::string> path_extension(std::string_view path);

// ASCII case-insensitive equality, for extension tests.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

}  // namespace lumora::host
