/*
 * Builds the list of commands the host answers and derives their permission identifiers from it.
 * The factory functions of the included headers each hand over a finished entry; the list is
 * sorted once, on first use, and stays unchanged from then on. Lookups return pointers into it,
 * and the main window's grants are computed from it, so one more factory call here both publishes
 * a command and allows it to that window.
 */
#include "host/command_table.hpp"

#include <algorithm>

#include "host/commands/blank_commands.hpp"
#include "host/commands/file_commands.hpp"
#include "host/commands/scan_commands.hpp"
#include "host/commands/folder_commands.hpp"
#include "host/commands/record_commands.hpp"
#include "host/commands/mask_command.hpp"
#include "host/commands/watch_commands.hpp"
#include "host/commands/window_commands.hpp"

namespace lumora::host {

const std::vector<Command>& command_table() {
    // Listed by the header that defines them; the table is sorted by name (byte order) below.
    static const std::vector<Command> table = [] {
        std::vector<Command> t;
        t.push_back(read_file_base64_command());
        t.push_back(write_text_file_command());
        t.push_back(scan_extract_command());
        t.push_back(scan_align_command());
        t.push_back(scan_decode_command());
        t.push_back(pdf_page_count_command());
        t.push_back(get_page_preview_command());
        t.push_back(refine_marker_point_command());
        t.push_back(read_json_command());
        t.push_back(write_json_command());
        t.push_back(write_json_field_command());
        t.push_back(count_input_pdfs_command());
        t.push_back(next_pending_file_command());
        t.push_back(finalize_scan_command());
        t.push_back(move_pending_item_command());
        t.push_back(move_queue_item_to_pending_command());
        t.push_back(move_queue_item_to_completed_command());
        t.push_back(list_folder_items_command());
        t.push_back(scan_folder_stats_command());
        t.push_back(mask_queue_item_command());
        t.push_back(watch_scan_folders_command());
        t.push_back(unwatch_scan_folders_command());
        t.push_back(store_blank_page_command());
        t.push_back(cached_blank_page_command());
        t.push_back(set_window_theme_command());
        // Sorting here leaves the calls above free of any order: "cached_blank_page" ends up
        // before "count_input_pdfs" because 'a' is below 'o' at the second character.
        std::sort(t.begin(), t.end(), [](const Command& a, const Command& b) { return a.name < b.name; });
        return t;
    }();
    return table;
}

// Compares whole names one after another, so it does not depend on the sort order. The returned
// pointer can be kept, since the table is a static that is not modified once built; null means no
// entry has that name.
const Command* find_command(std::string_view name) {
    for (const auto& command : command_table()) {
        if (command.name == name) return &command;
    }
    return nullptr;
}

namespace {
std::string dashed(std::string_view name) {
    std::string out(name);
    std::replace(out.begin(), out.end(), '_', '-');
    return out;
}
}  // namespace

std::string allow_permission(std::string_view name) { return "allow-" + dashed(name); }
std::string deny_permission(std::string_view name) { return "deny-" + dashed(name); }

// Matches whole identifiers only, and a deny outweighs an allow: "scan_decode" needs
// "allow-scan-decode" in the list and "deny-scan-decode" absent from it. An empty list therefore
// allows nothing.
bool Capability::allows(std::string_view command) const {
    const auto has = [&](const std::string& id) {
        return std::find(permissions.begin(), permissions.end(), id) != permissions.end();
    };
    return has(allow_permission(command)) && !has(deny_permission(command));
}

const Capability& main_window_capability() {
    static const Capability capability = [] {
        Capability c;
        for (const auto& command : command_table()) c.permissions.push_back(allow_permission(command.name));
        return c;
    }();
    return capability;
}

}  // namespace lumora::host
