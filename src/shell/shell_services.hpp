// The shell services of docs/bridge.md, registered in this order: link opener, HTTP client (with
// the file uploads streamed from disk), key-value store, file dialogs, updater, process, OS information; then the built-in ones:
// application name and version, and the well-known folders.
#pragma once

#include <string>

#include "host/event_sink.hpp"
#include "shell/file_upload.hpp"
#include "shell/http_client.hpp"
#include "shell/key_value_store.hpp"
#include "shell/platform.hpp"
#include "shell/service_table.hpp"
#include "shell/updater.hpp"

namespace lumora::shell {

// What the services work with; owned by the caller and living as long as the table.
struct ShellServices {
    Platform& platform;
    host::EventSink& events;
    KeyValueStore& store;
    HttpClient& http;
    FileUploads& uploads;
    Updater& updater;
};

ServiceTable make_service_table(ShellServices& services);

// Whether the link opener hands `url` on: only http, https, mailto and tel addresses.
bool is_openable_link(const std::string& url);

}  // namespace lumora::shell
