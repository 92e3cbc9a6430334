// The shell services the UI calls beside the command table ("app.info", "store.get", ...), each a
// function from the argument object to an answer, with the thread it must run on.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/command.hpp"

namespace lumora::shell {

struct Service {
    std::string name;
    bool on_main = false;  // main thread (dialogs, restart); otherwise a background thread
    std::function<host::Answer(const nlohmann::json& args)> run;
};

class ServiceTable {
public:
    void add(Service service) { services_.push_back(std::move(service)); }
    const Service* find(std::string_view name) const {
        for (const auto& service : services_) {
            if (service.name == name) return &service;
        }
        return nullptr;
    }
    const std::vector<Service>& all() const { return services_; }

private:
    std::vector<Service> services_;
};

// Reading a service's arguments: "invalid args `KEY` for service `NAME`: WHY" on a bad one.
class ServiceArgs {
public:
    ServiceArgs(std::string_view service, const nlohmann::json& args) : service_(service), args_(args) {}

    Result<std::string> text(const char* key) const;
    Result<std::optional<std::string>> opt_text(const char* key) const;
    Result<std::optional<bool>> opt_bool(const char* key) const;
    Result<std::optional<double>> opt_number(const char* key) const;
    // The value itself (any JSON), or null when missing.
    nlohmann::json value(const char* key) const;
    bool is_object() const { return args_.is_object(); }
    Error invalid(const char* key, const std::string& why) const;

private:
    const nlohmann::json* find(const char* key) const;
    std::string service_;
    const nlohmann::json& args_;
};

}  // namespace lumora::shell
