// The well-known folders, following the XDG variables: home ($HOME), the application's cache
// folder ($XDG_CACHE_HOME/IDENTIFIER, default ~/.cache/IDENTIFIER) and its data folder, where the
// key-value store files live ($XDG_DATA_HOME/IDENTIFIER, default ~/.local/share/IDENTIFIER).
#pragma once

#include <string>

namespace lumora::shell {

std::string home_folder();
std::string app_cache_folder();
std::string app_data_folder();

}  // namespace lumora::shell
