// watch_scan_folders and unwatch_scan_folders: the folder watcher that tells the UI at once when a
// PDF lands in the input folder or anything changes in the output tree ("scan-folders-changed").
#pragma once

#include "host/command.hpp"

namespace lumora::host {

Command watch_scan_folders_command();
Command unwatch_scan_folders_command();

}  // namespace lumora::host
