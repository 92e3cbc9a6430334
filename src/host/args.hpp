// Taking a command's arguments from its JSON object, in the order of its table entry. The first
// missing or mistyped one ends the command with "invalid args `{key}` for command `{name}`: {why}"
// before any of its work runs.
#pragma once

#include <any>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "omr/template.hpp"

namespace lumora::host {

enum class ArgType {
    Text,          // JSON string
    OptText,       // JSON string or null
    Path,          // JSON string naming a file or folder, or a segment of one: no NUL character
    OptPath,       // path or null
    Number,        // any JSON number, as a 64-bit float
    OptNumber,     // JSON number or null
    Count,         // JSON integer from 0 to 4294967295
    OptCount,      // count or null
    Bool,          // JSON boolean
    OptBool,       // JSON boolean or null (left out: false)
    Template,      // a template record
    OptBCopy,      // a B-copy masking configuration or null
    OptTextMap,    // JSON object whose values are strings, or null
};

struct ArgSpec {
    const char* key;
    ArgType type;
};

// The taken arguments, looked up by key with the type their table entry gave.
class Args {
public:
    const std::string& text(const std::string& key) const;
    std::optional<std::string> opt_text(const std::string& key) const;
    double number(const std::string& key) const;
    std::optional<double> opt_number(const std::string& key) const;
    std::uint32_t count(const std::string& key) const;
    std::optional<std::uint32_t> opt_count(const std::string& key) const;
    bool boolean(const std::string& key) const;
    bool opt_boolean(const std::string& key) const;  // an OptBool: false when null or left out
    const omr::Template& tmpl(const std::string& key) const;
    const std::optional<omr::BCopyMaskConfig>& bcopy(const std::string& key) const;
    const std::optional<std::map<std::string, std::string>>& opt_text_map(const std::string& key) const;

    void set(const std::string& key, std::any value) { values_[key] = std::move(value); }

private:
    std::map<std::string, std::any> values_;
};

Result<Args> take_args(std::string_view command, const std::vector<ArgSpec>& specs, const nlohmann::json& object);

}  // namespace lumora::host
