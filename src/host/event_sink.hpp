// Where the host sends the events it emits on its own (the folder watcher's "scan-folders-changed").
// The transports deliver them to the UI; the command line prints them as lines.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace lumora::host {

class EventSink {
public:
    virtual ~EventSink() = default;
    // May be called from any thread.
    virtual void emit(const std::string& name, const nlohmann::ordered_json& payload) = 0;
};

class NullEventSink final : public EventSink {
public:
    void emit(const std::string&, const nlohmann::ordered_json&) override {}
};

}  // namespace lumora::host
