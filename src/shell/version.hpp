// Comparing release versions "MAJOR.MINOR.PATCH[-PRERELEASE]" (a leading "v" allowed) the way
// semantic versioning orders them: numbers numerically, a pre-release before its release.
#pragma once

#include <optional>
#include <string_view>

namespace lumora::shell {

// Negative, zero or positive as a is older than, equal to or newer than b; none when either is not a
// version.
std::optional<int> compare_versions(std::string_view a, std::string_view b);

}  // namespace lumora::shell
