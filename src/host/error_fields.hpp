// How an error travels on every transport (docs/bridge.md): its text under "error", exactly as
// before, and beside it what a caller tests instead of the words: "errorKind" (absent for an error
// of no particular kind) and, for a failed alignment, "errorDetail": {"found", "total"}.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace lumora::host {

// The wire name of a kind ("alignment_failed", "item_taken", …); empty for ErrorKind::Generic.
std::string_view error_kind_name(ErrorKind kind);

// Sets "error" (and "errorKind", "errorDetail" where there are any) on an answer message.
void put_error(nlohmann::ordered_json& message, const Error& error);

}  // namespace lumora::host
