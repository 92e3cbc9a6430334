/*
 * Turns outside text into a JSON value by checking its size, then its bracket depth in one scan,
 * and handing only text that passes both to the nlohmann parser.
 */
#include "host/json_input.hpp"

namespace lumora::host {
namespace {

// Deepest nesting of arrays and objects, counted outside strings, without building anything.
std::size_t nesting_depth(std::string_view text) {
    std::size_t depth = 0, deepest = 0;
    bool in_string = false, escaped = false;
    for (char c : text) {
        if (in_string) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string.
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') in_string = false;
            continue;
        }
        // A closer with nothing open is ignored, which keeps the unsigned depth from wrapping;
        // [{"a":"]"}] gives 2.
        if (c == '"') in_string = true;
        else if (c == '[' || c == '{') deepest = std::max(deepest, ++depth);
        else if ((c == ']' || c == '}') && depth > 0) --depth;
    }
    return deepest;
}

}  // namespace

Result<nlohmann::json> parse_json_input(std::string_view text) {
    if (text.size() > kMaxJsonBytes) return fail("invalid JSON: message larger than 1 GiB");
    if (nesting_depth(text) > kMaxJsonDepth) {
        return fail("invalid JSON: nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
    }
    try {
        return nlohmann::json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception& e) {
        return fail(std::string("invalid JSON: ") + e.what());
    }
}

}  // namespace lumora::host
