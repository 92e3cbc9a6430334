#include "host/item_moves.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "base/durable_file.hpp"
#include "host/file_moves.hpp"
#include "host/item_recovery.hpp"
#include "host/item_work.hpp"
#include "host/output_files.hpp"
#include "host/scan_folders.hpp"

namespace lumora::host {
namespace {

namespace fs = std::filesystem;

bool present(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

Status copy_item_across(const fs::path& source, const fs::path& target, const std::string& to_stage,
                        const OutputModes& modes) {
    const std::string stem = source.filename().native();
    const std::string from_stage = source.parent_path().parent_path().parent_path().filename().native();
    std::error_code ec;
    // The source is opened before the target is made, so that a missing source leaves nothing behind.
    fs::directory_iterator entries(source, ec);
    if (ec) return fail("failed to read " + path_text(source) + ": " + ec.message());
    const std::string create_error = "failed to create " + path_text(target) + ": ";
    int error_number = 0;
    if (auto made = make_output_folder(target, modes.folder, error_number); !made) return prefixed(create_error, made.failure());
    auto lock = FolderLock::take(target);
    const auto undo = [&] { remove_folder_last_of_all(target, kMovingFrom); };
    if (!lock) {
        undo();
        return prefixed(create_error, lock.failure());
    }
    const fs::path note = target / kMovingFrom;
    if (auto noted = write_and_sync(note.string(), from_stage, modes.file); !noted) {
        undo();
        return prefixed("failed to copy " + path_text(note) + ": ", noted.failure());
    }
    const fs::path moving_record = target / (stem + kMovingRecordEnding);
    for (auto it = fs::begin(entries); it != fs::end(entries); it.increment(ec)) {
        if (ec) break;
        const std::string name = it->path().filename().native();
        const fs::path to = name == stem + ".bkl" ? moving_record : target / name;
        std::error_code type_ec;
        const bool is_folder = it->is_directory(type_ec) && !it->is_symlink(type_ec);
        Status copied = is_folder ? copy_tree(it->path(), to) : copy_file_synced(it->path(), to, modes.file);
        if (!copied) {
            undo();
            return is_folder ? copied : prefixed("failed to copy " + path_text(it->path()) + ": ", copied.failure());
        }
    }
    if (ec) {
        undo();
        return fail("failed to read directory entry: " + ec.message());
    }
    sync_folder(target);
    const std::string remove_error = "failed to remove source folder after copy: ";
    if (present(moving_record)) {
        // The old folder gives its record up first: from here a crash is finished, never undone.
        const fs::path given_up = source / (kMovedToPrefix + to_stage);
        if (auto renamed = rename_and_sync((source / (stem + ".bkl")).string(), given_up.string()); !renamed) {
            undo();
            return prefixed(remove_error, renamed.failure());
        }
        ::unlink(note.c_str());
        if (auto renamed = rename_and_sync(moving_record.string(), (target / (stem + ".bkl")).string()); !renamed) {
            return prefixed(remove_error, renamed.failure());  // the next listing finishes the move
        }
    } else {
        ::unlink(note.c_str());
        sync_folder(target);
    }
    sync_folder(target.parent_path());
    if (auto removed = remove_folder_last_of_all(source, kMovedToPrefix + to_stage); !removed) {
        return prefixed(remove_error, removed.failure());
    }
    return ok_status();
}

}  // namespace

Status move_item_folder(const fs::path& source, const fs::path& target, const std::string& to_stage,
                        const OutputModes& modes) {
    const std::string taken = "item already exists: " + source.filename().native();
    // Only an item moves. A folder without its record is a filing or a move under way, or what a
    // crash left before the repair saw it (an empty folder made a moment before a kill): moved, its
    // repair could no longer find where its sheet is, and the copy's note would outlive it.
    const fs::path record = source / (source.filename().native() + ".bkl");
    if (present(source) && !present(record)) return system_failure(ENOENT, "failed to read " + path_text(record) + ": ");
    // A folder at the target that an interrupted filing or move left is repaired (removed when its
    // sheet is elsewhere); an item there is never merged with this one.
    if (present(target) && repair_item_folder(target, EmptyFolders::Always) != ItemRepair::Removed) return fail(ErrorKind::ItemTaken, taken);
    std::error_code ec;
    if (try_rename_no_replace(source, target, ec)) {
        sync_folder(target.parent_path());
        sync_folder(source.parent_path());
        return ok_status();
    }
    if (ec == std::errc::file_exists || ec == std::errc::directory_not_empty) return fail(ErrorKind::ItemTaken, taken);
    return copy_item_across(source, target, to_stage, modes);
}

}  // namespace lumora::host
