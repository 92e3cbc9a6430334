/*
 * Turns the JSON arguments of a command into typed values and hands them out again by key.
 * take_args walks the command's specs, take_one checks and converts each value by its ArgType and
 * stores it as a std::any, and the getters of Args cast it back. The cast needs exactly the stored
 * type, so a change in take_one needs the same change in the matching getter; otherwise
 * std::any_cast throws.
 */
#include "host/args.hpp"

#include "omr/template_limits.hpp"

namespace lumora::host {
namespace {

using nlohmann::json;

// Describes a value for error messages. Scalars are quoted, so the number 5 reads as integer `5`
// and the text as string "5"; arrays and maps are named by type only, which keeps the message
// short.
std::string kind_of(const json& v) {
    switch (v.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        case json::value_t::number_integer:
        case json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
        case json::value_t::number_float: return "floating point `" + v.dump() + "`";
        case json::value_t::string: return "string " + v.dump();
        case json::value_t::array: return "sequence";
        case json::value_t::object: return "map";
        default: return "value";
    }
}

// An unsigned 32-bit integer; negative, fractional and out-of-range numbers are refused.
Result<std::uint32_t> take_count(const json& v) {
    // The JSON type decides, not the numeric value: 3.0 is a float and fails as an invalid type.
    // Among integers 4294967295 passes, while -1 and 4294967296 are invalid values.
    if (v.is_number_unsigned() || v.is_number_integer()) {
        const bool negative = v.is_number_integer() && v.get<std::int64_t>() < 0;
        if (negative || v.get<std::uint64_t>() > UINT32_MAX) return fail("invalid value: " + kind_of(v) + ", expected u32");
        return static_cast<std::uint32_t>(v.get<std::uint64_t>());
    }
    return fail("invalid type: " + kind_of(v) + ", expected u32");
}

// Most optional kinds are stored as a std::optional that is empty for null, and the required ones
// as the bare type. Path is stored like Text and OptPath like OptText, so the text getters serve
// both.
Result<std::any> take_one(const json& v, ArgType type) {
    auto wrong = [&](const char* expected) { return fail("invalid type: " + kind_of(v) + ", expected " + expected); };
    switch (type) {
        case ArgType::Text:
            if (v.is_string()) return std::any(v.get<std::string>());
            return wrong("a string");
        case ArgType::OptText:
            if (v.is_null()) return std::any(std::optional<std::string>{});
            if (v.is_string()) return std::any(std::optional<std::string>(v.get<std::string>()));
            return wrong("a string");
        case ArgType::Path:
        case ArgType::OptPath: {
            if (type == ArgType::OptPath && v.is_null()) return std::any(std::optional<std::string>{});
            if (!v.is_string()) return wrong("a string");
            // The system's calls end a path at its first NUL: "/x/evil.sh\0.txt" would pass the
            // extension rule as a .txt and open /x/evil.sh.
            std::string path = v.get<std::string>();
            if (path.find('\0') != std::string::npos) return fail("invalid value: path contains a NUL character");
            if (type == ArgType::OptPath) return std::any(std::optional<std::string>(std::move(path)));
            return std::any(std::move(path));
        }
        case ArgType::Number:
            // is_number also holds for integers, so 3 is accepted and stored as the double 3.0.
            if (v.is_number()) return std::any(v.get<double>());
            return wrong("f64");
        case ArgType::OptNumber:
            if (v.is_null()) return std::any(std::optional<double>{});
            if (v.is_number()) return std::any(std::optional<double>(v.get<double>()));
            return wrong("f64");
        case ArgType::Count: {
            auto n = take_count(v);
            if (!n) return n.failure();
            // Dereferenced so that the any holds a plain std::uint32_t, not the Result around it.
            return std::any(*n);
        }
        case ArgType::OptCount: {
            if (v.is_null()) return std::any(std::optional<std::uint32_t>{});
            auto n = take_count(v);
            if (!n) return n.failure();
            return std::any(std::optional<std::uint32_t>(*n));
        }
        case ArgType::Bool:
            if (v.is_boolean()) return std::any(v.get<bool>());
            return wrong("a boolean");
        case ArgType::OptBool:
            // Null becomes a plain false, not an empty optional: a command cannot tell a flag left
            // out from one set to false.
            if (v.is_null()) return std::any(false);
            if (v.is_boolean()) return std::any(v.get<bool>());
            return wrong("a boolean");
        case ArgType::Template: {
            auto parsed = omr::parse_template(v);
            if (!parsed) return parsed.failure();
            // Bounded before any work: a template is outside input (see template_limits.hpp).
            if (auto bounded = omr::check_template_limits(*parsed); !bounded) return bounded.failure();
            return std::any(std::move(parsed).value());
        }
        case ArgType::OptBCopy: {
            // Null is not tested here but handed to parse_bcopy, which has to accept it: take_args
            // takes the value for a left-out argument without checking for an error.
            auto parsed = omr::parse_bcopy(v);
            if (!parsed) return parsed.failure();
            return std::any(std::move(parsed).value());
        }
        case ArgType::OptTextMap: {
            using Map = std::map<std::string, std::string>;
            if (v.is_null()) return std::any(std::optional<Map>{});
            if (!v.is_object()) return wrong("a map of strings");
            Map map;
            for (const auto& [key, value] : v.items()) {
                // One wrong entry refuses the whole map and is named by its key: {"a": 1} gives
                // "invalid type: integer `1` at key "a", expected a string".
                if (!value.is_string()) return fail("invalid type: " + kind_of(value) + " at key " + json(key).dump() + ", expected a string");
                map.emplace(key, value.get<std::string>());
            }
            return std::any(std::optional<Map>(std::move(map)));
        }
    }
    // Reached only by an ArgType that has no case above.
    return fail("unsupported argument type");
}

// Has to agree with the kinds for which take_one accepts null. A kind missing here could be given
// as null but not left out; one listed wrongly would make take_args unwrap an error.
bool accepts_null(ArgType type) {
    return type == ArgType::OptText || type == ArgType::OptPath || type == ArgType::OptNumber || type == ArgType::OptCount ||
           type == ArgType::OptBool || type == ArgType::OptBCopy || type == ArgType::OptTextMap;
}

}  // namespace

// Checks in the order of `specs` and stops at the first failure. Keys that no spec names are
// ignored. An `object` that is not a JSON object counts as having no keys, so it passes when every
// argument is optional and otherwise fails on the first required one.
Result<Args> take_args(std::string_view command, const std::vector<ArgSpec>& specs, const json& object) {
    Args args;
    for (const auto& wanted : specs) {
        auto invalid = [&](const std::string& why) {
            return fail("invalid args `" + std::string(wanted.key) + "` for command `" + std::string(command) +
                        "`: " + why);
        };
        // Points into `object` to avoid a copy, and stays null when the key is absent. A key
        // present with the value null is not absent: it goes to take_one, where kinds such as Text
        // or Count refuse it.
        const json* value = nullptr;
        if (object.is_object()) {
            auto it = object.find(wanted.key);
            if (it != object.end()) value = &*it;
        }
        if (!value) {
            // An optional argument may be left out; it then counts as null.
            if (accepts_null(wanted.type)) {
                auto taken = take_one(json(nullptr), wanted.type);
                args.set(wanted.key, std::move(taken).value());
                continue;
            }
            return invalid("command " + std::string(command) + " missing required key " + wanted.key);
        }
        auto taken = take_one(*value, wanted.type);
        // Only the text of the error is carried on, so the failure returned here is of the Generic
        // kind whatever take_one answered.
        if (!taken) return invalid(taken.error());
        args.set(wanted.key, std::move(taken).value());
    }
    return args;
}

// Refers to the value held inside this Args, so the reference must not outlive it; the same holds
// for the other getters that return references.
const std::string& Args::text(const std::string& key) const { return std::any_cast<const std::string&>(values_.at(key)); }
std::optional<std::string> Args::opt_text(const std::string& key) const {
    return std::any_cast<const std::optional<std::string>&>(values_.at(key));
}
double Args::number(const std::string& key) const { return std::any_cast<double>(values_.at(key)); }
std::optional<double> Args::opt_number(const std::string& key) const {
    return std::any_cast<std::optional<double>>(values_.at(key));
}
std::uint32_t Args::count(const std::string& key) const { return std::any_cast<std::uint32_t>(values_.at(key)); }
std::optional<std::uint32_t> Args::opt_count(const std::string& key) const {
    return std::any_cast<std::optional<std::uint32_t>>(values_.at(key));
}
bool Args::boolean(const std::string& key) const { return std::any_cast<bool>(values_.at(key)); }
// Casts to plain bool, as take_one stores OptBool without an optional around it.
bool Args::opt_boolean(const std::string& key) const { return std::any_cast<bool>(values_.at(key)); }
const std::optional<std::map<std::string, std::string>>& Args::opt_text_map(const std::string& key) const {
    return std::any_cast<const std::optional<std::map<std::string, std::string>>&>(values_.at(key));
}
const omr::Template& Args::tmpl(const std::string& key) const {
    return std::any_cast<const omr::Template&>(values_.at(key));
}
const std::optional<omr::BCopyMaskConfig>& Args::bcopy(const std::string& key) const {
    return std::any_cast<const std::optional<omr::BCopyMaskConfig>&>(values_.at(key));
}

}  // namespace lumora::host
