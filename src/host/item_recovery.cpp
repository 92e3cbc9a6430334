#include "host/item_recovery.hpp"

#include <chrono>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "base/durable_file.hpp"
#include "host/file_moves.hpp"
#include "host/item_work.hpp"
#include "host/output_files.hpp"
#include "host/scan_folders.hpp"

namespace lumora::host {
namespace {

namespace fs = std::filesystem;

constexpr auto kEmptyFolderAge = std::chrono::seconds(60);

bool present(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

bool is_stage(const std::string& name) {
    for (const char* stage : kStages) {
        if (name == stage) return true;
    }
    return false;
}

std::optional<std::set<std::string>> names_in(const fs::path& folder) {
    std::error_code ec;
    std::set<std::string> names;
    fs::directory_iterator entries(folder, ec);
    if (ec) return std::nullopt;
    for (auto it = fs::begin(entries); it != fs::end(entries); it.increment(ec)) {
        if (ec) return std::nullopt;
        names.insert(it->path().filename().native());
    }
    if (ec) return std::nullopt;
    return names;
}

bool modified_long_ago(const fs::path& folder) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) return false;
    const auto modified = std::chrono::system_clock::from_time_t(info.st_mtime);
    return std::chrono::system_clock::now() - modified >= kEmptyFolderAge;
}

void remove_quietly(const fs::path& path) { ::unlink(path.c_str()); }

// Where a PDF copied across volumes came from and the hidden name it was given meanwhile.
struct FilingSource {
    fs::path pdf;
    fs::path claimed;
};

std::optional<FilingSource> read_filing_source(const fs::path& note) {
    auto text = read_regular_file(note.string(), 64 << 10);
    if (!text) return std::nullopt;
    const auto zero = text->find('\0');
    if (zero == std::string::npos) return std::nullopt;
    return FilingSource{text->substr(0, zero), text->substr(zero + 1)};
}

// Gives a hidden PDF its name back; when a new file took that name meanwhile, a name beside it.
void restore_claimed_pdf(const FilingSource& source) {
    std::error_code ec;
    if (try_rename_no_replace(source.claimed, source.pdf, ec)) return;
    if (ec != std::errc::file_exists) return;
    const fs::path beside = source.pdf.parent_path() / (stem_of_name(source.pdf.filename().native()) + "_restored.pdf");
    try_rename_no_replace(source.claimed, beside, ec);
}

ItemRepair repair_filing(const fs::path& item, const std::string& stem, const std::set<std::string>& names) {
    const fs::path record_temp = item / (stem + kFilingRecordEnding);
    const fs::path note = item / kFilingSource;
    const auto source = names.count(kFilingSource) ? read_filing_source(note) : std::nullopt;
    const bool has_pdf = names.count(stem + ".pdf") > 0;
    const bool has_record = names.count(stem + kFilingRecordEnding) > 0;
    if (has_pdf && has_record) {
        // The record was flushed before the PDF moved: finish the filing.
        if (source && present(source->claimed)) {
            remove_quietly(source->claimed);
            sync_folder(source->claimed.parent_path());
        }
        remove_quietly(note);
        remove_quietly(item / kFilingCopy);
        if (!rename_and_sync(record_temp.string(), (item / (stem + ".bkl")).string())) return ItemRepair::Left;
        return ItemRepair::Complete;
    }
    if (has_pdf) return ItemRepair::Left;  // a PDF without its record was not left by this host
    // The PDF never arrived: it is still in the watch folder, or hidden there for a copy.
    if (source && present(source->claimed)) {
        restore_claimed_pdf(*source);
        sync_folder(source->pdf.parent_path());
    }
    remove_quietly(record_temp);
    remove_quietly(note);
    remove_quietly(item / kFilingCopy);
    if (::rmdir(item.c_str()) != 0) return ItemRepair::Left;
    sync_folder(item.parent_path());
    return ItemRepair::Removed;
}

// Finishes a move whose old folder gave up its record: the copy's record takes its name.
// The note goes before the record takes its name, so that no complete item keeps it; a crash in
// between leaves the old folder's "moved-to-STAGE", from which the repair finishes it.
bool finish_moved_copy(const fs::path& target, const std::string& stem) {
    const fs::path record = target / (stem + ".bkl");
    const fs::path moving = target / (stem + kMovingRecordEnding);
    if (present(record)) {
        remove_quietly(target / kMovingFrom);
        return true;
    }
    if (!present(moving)) return false;
    remove_quietly(target / kMovingFrom);
    return bool(rename_and_sync(moving.string(), record.string()));
}

// The new folder of a move, without its record yet.
ItemRepair repair_move_target(const fs::path& target, const std::string& stem) {
    auto from = read_regular_file((target / kMovingFrom).string(), 64);
    if (!from || !is_stage(*from)) {
        // A note cut short by the crash: it is written and flushed before anything is copied, so
        // nothing else has begun.
        if (present(target / (stem + kMovingRecordEnding))) return ItemRepair::Left;
        return remove_folder_last_of_all(target, kMovingFrom) ? ItemRepair::Removed : ItemRepair::Left;
    }
    const fs::path source = in_other_stage(target, *from);
    if (present(source / (stem + ".bkl"))) {
        // The old folder is still the item: the copy goes.
        return remove_folder_last_of_all(target, kMovingFrom) ? ItemRepair::Removed : ItemRepair::Left;
    }
    if (!present(target / (stem + kMovingRecordEnding))) return ItemRepair::Left;
    const std::string given_up = kMovedToPrefix + target.parent_path().parent_path().parent_path().filename().native();
    if (!finish_moved_copy(target, stem)) return ItemRepair::Left;
    remove_folder_last_of_all(source, given_up);
    return ItemRepair::Complete;
}

// The new folder of a move that dropped its note and was stopped before its record took its name:
// the move was past its point of no return (the old folder gave its record up first), so it is
// finished from here, without waiting for the old folder's stage to be listed too.
ItemRepair repair_move_target_without_note(const fs::path& target, const std::string& stem) {
    const std::string here = target.parent_path().parent_path().parent_path().filename().native();
    const std::string given_up = kMovedToPrefix + here;
    for (const char* stage : kStages) {
        if (here == stage) continue;
        const fs::path source = in_other_stage(target, stage);
        if (!present(source / given_up)) continue;
        const auto source_lock = FolderLock::try_take(source);
        if (!source_lock) return ItemRepair::Left;  // its own repair is under way
        if (!finish_moved_copy(target, stem)) return ItemRepair::Left;
        remove_folder_last_of_all(source, given_up);
        return ItemRepair::Complete;
    }
    return ItemRepair::Left;  // no old folder gave its record to this one: not this host's work
}

// The old folder of a move, whose record was renamed away once the copy was complete.
ItemRepair repair_move_source(const fs::path& source, const std::string& stem, const std::string& to) {
    if (!is_stage(to)) return ItemRepair::Left;
    const fs::path target = in_other_stage(source, to);
    const bool target_present = present(target);
    const auto target_lock = target_present ? FolderLock::try_take(target) : std::nullopt;
    if (target_present && !target_lock) return ItemRepair::Left;  // the move is still running
    const std::string given_up = kMovedToPrefix + to;
    if (target_present && finish_moved_copy(target, stem)) {
        return remove_folder_last_of_all(source, given_up) ? ItemRepair::Removed : ItemRepair::Left;
    }
    // No complete copy: the old folder is the item again.
    if (!rename_and_sync((source / given_up).string(), (source / (stem + ".bkl")).string())) return ItemRepair::Left;
    if (target_present) remove_folder_last_of_all(target, kMovingFrom);
    return ItemRepair::Complete;
}

// The scanned file's name of an item stem: the stem without its "_" and scanning time
// (sheet_2025-01-31T09_05_07_123Z → sheet), as the UI names a copy; the stem itself otherwise.
std::string scanned_name(const std::string& stem) {
    static const std::string shape = "_0000-00-00T00_00_00_000Z";
    if (stem.size() <= shape.size()) return stem;
    const std::string tail = stem.substr(stem.size() - shape.size());
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const bool digit = tail[i] >= '0' && tail[i] <= '9';
        if (shape[i] == '0' ? !digit : tail[i] != shape[i]) return stem;
    }
    return stem.substr(0, stem.size() - shape.size());
}

// True when the file at `whole` begins with all of the bytes of `part`.
bool begins_with_file(const fs::path& whole, const fs::path& part) {
    auto a = read_regular_file(whole.string(), kMaxInputFileBytes);
    auto b = read_regular_file(part.string(), kMaxInputFileBytes);
    return a && b && a->size() >= b->size() && a->compare(0, b->size(), *b) == 0;
}

ItemRepair return_to_watch_folder(const fs::path& item, const std::string& stem, const fs::path& watch) {
    if (!modified_long_ago(item)) return ItemRepair::Left;  // an older version may be filing it now
    const fs::path pdf = item / (stem + ".pdf");
    const std::string name = scanned_name(stem);
    fs::path back = watch / (name + ".pdf");
    if (present(back)) {
        if (begins_with_file(back, pdf)) {
            // The watch folder still holds this sheet: the folder's copy is dropped.
            return remove_folder_last_of_all(item, stem + ".pdf") ? ItemRepair::Removed : ItemRepair::Left;
        }
        back = watch / (name + "_restored.pdf");
        if (present(back)) return ItemRepair::Left;
    }
    std::error_code ec;
    if (!try_rename_no_replace(pdf, back, ec)) {
        // Another volume: a hidden copy (not offered while it grows) renamed into place.
        const fs::path part = watch / ("." + name + ".pdf.part");
        if (!copy_file_synced(pdf, part, 0600) || !try_rename_no_replace(part, back, ec)) {
            remove_quietly(part);
            return ItemRepair::Left;
        }
    }
    sync_folder(watch);
    return remove_folder_last_of_all(item, stem + ".pdf") ? ItemRepair::Removed : ItemRepair::Left;
}

}  // namespace

Status remove_folder_last_of_all(const fs::path& folder, const std::string& last) {
    std::error_code ec;
    fs::directory_iterator entries(folder, ec);
    if (ec) return ec == std::errc::no_such_file_or_directory ? ok_status() : fail(ec.message());
    std::vector<fs::path> content;
    for (auto it = fs::begin(entries); it != fs::end(entries); it.increment(ec)) {
        if (ec) return fail(ec.message());
        if (it->path().filename() != last) content.push_back(it->path());
    }
    for (const auto& path : content) {
        fs::remove_all(path, ec);
        if (ec) return fail(ec.message());
    }
    fs::remove(folder / last, ec);
    if (!ec) fs::remove(folder, ec);
    if (ec) return fail(ec.message());
    sync_folder(folder.parent_path());
    return ok_status();
}

fs::path in_other_stage(const fs::path& item, const std::string& stage) {
    const fs::path format = item.parent_path();
    const fs::path window = format.parent_path();
    const fs::path output = window.parent_path().parent_path();
    return output / stage / window.filename() / format.filename() / item.filename();
}

ItemRepair repair_item_folder(const fs::path& item, EmptyFolders empties, const fs::path& watch_folder) {
    auto lock = FolderLock::try_take(item);
    if (!lock) return ItemRepair::Left;
    const std::string stem = item.filename().native();
    if (present(item / (stem + ".bkl"))) return ItemRepair::Complete;
    const auto names = names_in(item);
    if (!names) return ItemRepair::Left;
    if (names->count(kMovingFrom)) return repair_move_target(item, stem);
    const std::string prefix = kMovedToPrefix;
    for (const auto& name : *names) {
        if (name.compare(0, prefix.size(), prefix) == 0) return repair_move_source(item, stem, name.substr(prefix.size()));
    }
    if (names->count(stem + kMovingRecordEnding)) return repair_move_target_without_note(item, stem);
    const bool filing = names->count(stem + kFilingRecordEnding) || names->count(kFilingSource) ||
                        names->count(kFilingCopy);
    if (!filing && !watch_folder.empty() && *names == std::set<std::string>{stem + ".pdf"}) {
        return return_to_watch_folder(item, stem, watch_folder);
    }
    if (!filing && !names->empty()) return ItemRepair::Left;
    if (names->empty() && empties == EmptyFolders::WhenOld && !modified_long_ago(item)) return ItemRepair::Left;
    return repair_filing(item, stem, *names);
}

}  // namespace lumora::host
