// read_json, write_json and write_json_field: the UI's access to the encrypted item records.
#pragma once

#include "host/command.hpp"

namespace lumora::host {

Command read_json_command();
Command write_json_command();
Command write_json_field_command();

}  // namespace lumora::host
