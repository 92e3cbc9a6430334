// Handing an address to the desktop's default handler through GIO (xdg-open's mechanism), with no
// shell involved.
#pragma once

#include <string>

#include "base/result.hpp"

namespace lumora::shell {

Status open_with_default_handler(const std::string& url);

}  // namespace lumora::shell
