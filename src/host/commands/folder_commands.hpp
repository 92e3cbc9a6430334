// The scan folder commands: reading the input folder, filing a read PDF as a new item, moving items
// between the stages of the output tree, listing and counting them.
#pragma once

#include "host/command.hpp"

namespace lumora::host {

Command count_input_pdfs_command();
Command next_pending_file_command();
Command finalize_scan_command();
Command move_pending_item_command();
Command move_queue_item_to_pending_command();
Command move_queue_item_to_completed_command();
Command list_folder_items_command();
Command scan_folder_stats_command();

}  // namespace lumora::host
