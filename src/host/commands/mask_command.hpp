// mask_queue_item: the masked copy of a queued booklet, written before its upload.
#pragma once

#include "host/command.hpp"

namespace lumora::host {

Command mask_queue_item_command();

}  // namespace lumora::host
