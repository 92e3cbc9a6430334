// The platform-independent half of a running shell, put together in start-up order: the shell
// services, the managed state, the command table with its dispatcher, and the bridge between them.
// The window and the browser transport each own one.
#pragma once

#include <vector>

#include "host/command_table.hpp"
#include "host/dispatcher.hpp"
#include "host/managed_state.hpp"
#include "shell/bridge.hpp"
#include "shell/shell_services.hpp"

namespace lumora::shell {

// The updater settings of this build: the configured endpoints and key, the running version, and
// the running program as the file an update replaces.
UpdaterConfig build_updater_config();

// Why the program at `program` is not updated in place, or "" when it is: programs installed by
// the package manager (under /usr) are its to replace.
std::string updates_disabled_for(const std::string& program);

class ShellCore {
public:
    ShellCore(Platform& platform, host::EventSink& events, UpdaterConfig updater_config,
              const std::vector<host::Command>& table = host::command_table(),
              const host::Capability& capability = host::main_window_capability());

    Bridge& bridge() { return bridge_; }
    host::Dispatcher& dispatcher() { return dispatcher_; }
    KeyValueStore& store() { return store_; }

    // Stops the file uploads still running, so that the bridge does not wait for them on the way out.
    ~ShellCore() { uploads_.cancel_all(); }

private:
    // 1. shell services
    KeyValueStore store_;
    HttpClient http_;
    FileUploads uploads_;
    Updater updater_;
    ShellServices services_;
    ServiceTable service_table_;
    // 2. managed state
    host::ManagedState state_;
    // 3. command table
    host::Dispatcher dispatcher_;
    Bridge bridge_;
};

}  // namespace lumora::shell
