#include "host/file_moves.hpp"

#include "host/output_files.hpp"
#include "host/scan_folders.hpp"
#include "host/station_settings.hpp"

namespace lumora::host {
namespace fs = std::filesystem;

Status copy_tree(const fs::path& source, const fs::path& target) {
    std::error_code ec;
    // The source is opened before the target is created, so that a source that does not exist
    // fails the copy without leaving an empty folder behind at the target.
    fs::directory_iterator entries(source, ec);
    if (ec) return fail("failed to read " + path_text(source) + ": " + ec.message());
    const OutputModes modes = station_output_modes();
    if (auto made = make_output_folders(target, modes.folder); !made) {
        return prefixed("failed to create " + path_text(target) + ": ", made.failure());
    }
    for (auto it = fs::begin(entries); it != fs::end(entries); it.increment(ec)) {
        if (ec) break;
        const fs::directory_entry& entry = *it;
        const fs::path to = target / entry.path().filename();
        std::error_code type_ec;
        const bool is_folder = entry.is_directory(type_ec) && !entry.is_symlink(type_ec);
        if (is_folder) {
            if (auto copied = copy_tree(entry.path(), to); !copied) return copied;
        } else if (auto copied = copy_file_synced(entry.path(), to, modes.file); !copied) {
            return prefixed("failed to copy " + path_text(entry.path()) + ": ", copied.failure());
        }
    }
    if (ec) return fail("failed to read directory entry: " + ec.message());
    return ok_status();
}

}  // namespace lumora::host
