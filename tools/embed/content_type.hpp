// Content types of the UI build's files, by extension (ASCII case ignored); unknown extensions are
// served as "application/octet-stream".
#pragma once

#include <string>
#include <string_view>

namespace lumora::embed {

std::string content_type_for(std::string_view path);

}  // namespace lumora::embed
