#include "shell/shell_core.hpp"

#include "host/app_config.hpp"
#include "shell/folders.hpp"
#include "shell/process_restart.hpp"
#include "shell/shell_config.hpp"

namespace lumora::shell {

std::string updates_disabled_for(const std::string& program) {
    // A program under /usr belongs to the system's package manager: replacing it in place would
    // fail for a user and, run as root, overwrite files that dpkg keeps track of.
    if (program.rfind("/usr/", 0) == 0) return "this installation is updated by the system's package manager";
    return "";
}

UpdaterConfig build_updater_config() {
    UpdaterConfig c;
    for (const char* endpoint : config::kUpdaterEndpoints) {
        if (*endpoint) c.endpoints.emplace_back(endpoint);
    }
    c.public_key = config::kUpdaterPublicKey;
    c.current_version = config::kVersion;
    c.target = running_program_path();
    c.disabled_reason = updates_disabled_for(c.target);
    c.platform = updater_platform_key();
    c.check_timeout_ms = config::kUpdaterTimeoutMs;
    return c;
}

ShellCore::ShellCore(Platform& platform, host::EventSink& events, UpdaterConfig updater_config,
                     const std::vector<host::Command>& table, const host::Capability& capability)
    : store_(app_data_folder()),
      updater_(std::move(updater_config)),
      services_{platform, events, store_, http_, uploads_, updater_},
      service_table_(make_service_table(services_)),
      dispatcher_(state_, events, &table),
      bridge_(dispatcher_, table, capability, service_table_, platform) {}

}  // namespace lumora::shell
