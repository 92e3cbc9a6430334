// The application's UI, embedded at build time from LUMORA_UI_DIST (empty when built without it).
#pragma once

#include "shell/embedded_files.hpp"

namespace lumora::embedded {

shell::EmbeddedTable app_ui();

}  // namespace lumora::embedded
