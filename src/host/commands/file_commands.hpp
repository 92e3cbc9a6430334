// read_file_base64 and write_text_file: the UI's access to single files (uploads, viewers, exports).
#pragma once

#include "host/command.hpp"

namespace lumora::host {

Command read_file_base64_command();
Command write_text_file_command();

}  // namespace lumora::host
