/*
 * Reads typed values out of a service's JSON arguments and turns a missing or mistyped one into an
 * error that names the key and the service. The typed readers go through one lookup and hand back
 * copies, so results do not depend on the argument object afterwards.
 */
#include "shell/service_table.hpp"

namespace lumora::shell {

Error ServiceArgs::invalid(const char* key, const std::string& why) const {
    return fail("invalid args `" + std::string(key) + "` for service `" + service_ + "`: " + why);
}

// Arguments that are not an object behave as if each key were missing. The pointer refers into the
// caller's JSON and is valid only as long as that is.
const nlohmann::json* ServiceArgs::find(const char* key) const {
    if (!args_.is_object()) return nullptr;
    auto it = args_.find(key);
    return it == args_.end() ? nullptr : &*it;
}

Result<std::string> ServiceArgs::text(const char* key) const {
    const auto* v = find(key);
    if (!v) return invalid(key, "missing required key");
    if (!v->is_string()) return invalid(key, "expected a string");
    return v->get<std::string>();
}

// The outer Result tells whether the value had the right type, the inner optional whether one was
// given; callers must test both. A missing key and null both give none.
Result<std::optional<std::string>> ServiceArgs::opt_text(const char* key) const {
    const auto* v = find(key);
    if (!v || v->is_null()) return std::optional<std::string>();
    if (!v->is_string()) return invalid(key, "expected a string or null");
    return std::optional<std::string>(v->get<std::string>());
}

Result<std::optional<bool>> ServiceArgs::opt_bool(const char* key) const {
    const auto* v = find(key);
    if (!v || v->is_null()) return std::optional<bool>();
    if (!v->is_boolean()) return invalid(key, "expected a boolean or null");
    return std::optional<bool>(v->get<bool>());
}

Result<std::optional<double>> ServiceArgs::opt_number(const char* key) const {
    const auto* v = find(key);
    if (!v || v->is_null()) return std::optional<double>();
    // Integers pass too: 5 is read as 5.0.
    if (!v->is_number()) return invalid(key, "expected a number or null");
    return std::optional<double>(v->get<double>());
}

nlohmann::json ServiceArgs::value(const char* key) const {
    const auto* v = find(key);
    return v ? *v : nlohmann::json(nullptr);
}

}  // namespace lumora::shell
