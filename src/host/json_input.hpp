// Parsing JSON that comes from outside (command lines, bridge messages) with limits, so that a
// hostile or broken message gives a clear error instead of exhausting the stack or memory.
#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace lumora::host {

constexpr std::size_t kMaxJsonDepth = 128;
constexpr std::size_t kMaxJsonBytes = std::size_t(1) << 30;  // 1 GiB: exports and blank pages fit easily

Result<nlohmann::json> parse_json_input(std::string_view text);

}  // namespace lumora::host
