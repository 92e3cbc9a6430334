#include "host/commands/folder_commands.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/utf8.hpp"
#include "host/filing.hpp"
#include "host/folder_listing.hpp"
#include "host/item_moves.hpp"
#include "host/item_recovery.hpp"
#include "host/output_files.hpp"
#include "host/record_file.hpp"
#include "host/record_crypto.hpp"
#include "host/scan_folders.hpp"
#include "host/station_settings.hpp"

namespace lumora::host {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// A PDF is offered only once nothing has written to it for this long.
constexpr std::int64_t kSettleNanoseconds = 3'000'000'000;

ordered_json dest_dir_answer(const fs::path& item_folder) {
    ordered_json answer;
    answer["dest_dir"] = path_text(item_folder);
    return answer;
}

std::string system_message(int error) { return std::error_code(error, std::generic_category()).message(); }

bool present(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// ---- input folder ----

Answer count_input_pdfs(const Args& args, CommandContext&) {
    std::error_code ec;
    fs::directory_iterator entries(args.text("inputFolder"), ec);
    if (ec) return fail("cannot read watch folder: " + ec.message());
    std::uint32_t count = 0;
    // An entry that cannot be read ends the listing here; the ones read so far still count.
    for (auto it = fs::begin(entries); !ec && it != fs::end(entries); it.increment(ec)) {
        if (has_pdf_extension(it->path().filename().native())) ++count;
    }
    return ordered_json(count);
}

// The most paths one call of next_pending_file with `limit` answers.
constexpr std::uint32_t kMostOffered = 256;

// Each PDF's time comes with the listing (folder_listing.hpp), which keeps a poll of a large input
// folder close to the cost of listing it.
Answer next_pending_file(const Args& args, CommandContext&) {
    const std::string& folder = args.text("inputFolder");
    auto listing = FolderListing::open(folder);
    if (!listing) return prefixed("failed to read input folder: ", listing.failure());
    const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::system_clock::now().time_since_epoch()).count();

    // With `after` (a path this command offered before), only names that sort after its name are
    // offered: the scan loop asks for the next sheets while the ones before are still being read.
    const std::optional<std::string> after_path = args.opt_text("after");
    std::optional<std::string> after;
    if (after_path) after = after_path->substr(after_path->find_last_of("/\\") + 1);
    // With `limit`, the first `limit` names in order (at most kMostOffered) as a list: a backlog is
    // offered a few sheets per listing instead of one.
    const std::optional<std::uint32_t> limit = args.opt_count("limit");
    const std::size_t wanted = limit ? std::min(*limit, kMostOffered) : 1;
    std::set<std::string> first;  // the smallest candidate names, as text
    for (;;) {
        auto entry = listing->next([](std::string_view name) { return has_pdf_extension(name); });
        if (!entry) return prefixed("failed to read directory entry: ", entry.failure());
        if (!*entry) break;
        if (now - (*entry)->written_ns < kSettleNanoseconds) continue;
        // All candidates share the folder's prefix, so the order of their full path texts is the
        // order of their name texts; std::string compares bytes as unsigned values (upper case first).
        const std::string& name = (*entry)->name;
        std::string text = is_valid_utf8(name) ? name : lossy_utf8(name);
        if (after && text <= *after) continue;
        if (first.size() == wanted && (wanted == 0 || text >= *first.rbegin())) continue;
        first.insert(std::move(text));
        if (first.size() > wanted) first.erase(std::prev(first.end()));
    }
    if (limit) {
        ordered_json paths = ordered_json::array();
        for (const auto& name : first) paths.push_back(path_text(fs::path(folder) / name));
        return paths;
    }
    if (first.empty()) return ordered_json(nullptr);
    return ordered_json(path_text(fs::path(folder) / *first.begin()));
}

// ---- filing a new item ----

// Files a read PDF as a new item (filing.hpp: crash-safe, and undone on failure). An item folder
// of the same stem that already holds a PDF or a record is taken ("item already exists: {stem}"):
// two stations sharing an output folder can file the same file name in the same millisecond, and
// the UI then files again under another time. The output folder itself must exist: one that was
// removed (or a drive taken away) stops the filing instead of being made again somewhere the
// operator does not look.
Answer finalize_scan(const Args& args, CommandContext&) {
    const std::string& decision = args.text("decision");
    if (decision != "queue" && decision != "rejected" && decision != "pending") {
        return fail("unknown finalize decision: " + decision);
    }
    const auto name = file_name_of(args.text("pdfPath"));
    if (!name) return fail("invalid pdf filename");
    const std::string pdf_stem = stem_of_name(*name);
    if (!is_valid_utf8(pdf_stem)) return fail("invalid pdf filename");
    const std::string stem = item_stem(pdf_stem, args.text("scannedAt"));

    struct stat output_info {};
    if (::stat(args.text("outputFolder").c_str(), &output_info) != 0) {
        return fail("failed to create destination folder: " + system_message(errno));
    }
    if (!S_ISDIR(output_info.st_mode)) return fail("failed to create destination folder: " + system_message(ENOTDIR));
    auto sealed = seal_record(args.text("resultJson"));
    if (!sealed) return sealed.failure();
    const OutputModes modes = station_output_modes();
    const fs::path stage = stage_folder(args.text("outputFolder"), decision, args.text("windowShortName"),
                                        args.text("formatShortName"));
    if (auto made = make_output_folders(stage, modes.folder); !made) {
        return prefixed("failed to create destination folder: ", made.failure());
    }
    auto item = file_new_item({args.text("pdfPath"), stage, stem, std::move(sealed).value(), modes});
    if (!item) return item.failure();
    return dest_dir_answer(*item);
}

// ---- moving items between stages ----

struct StageMove {
    const char* from;
    const char* to;
    bool delete_masked_copy;
};

// Moves item `stem` between two stages of one window and format; the answer is the new item folder.
Result<fs::path> move_item(const Args& args, const StageMove& move, const std::string& parent_error) {
    const std::string& stem = args.text("stem");
    if (auto checked = check_single_folder_name(stem, "stem"); !checked) return checked.failure();
    const std::string& output = args.text("outputFolder");
    const std::string& window = args.text("windowShortName");
    const std::string& format = args.text("formatShortName");
    const fs::path source = stage_folder(output, move.from, window, format) / stem;
    const fs::path target_parent = stage_folder(output, move.to, window, format);
    const fs::path target = target_parent / stem;

    const OutputModes modes = station_output_modes();
    if (auto made = make_output_folders(target_parent, modes.folder); !made) return prefixed(parent_error, made.failure());
    if (auto moved = move_item_folder(source, target, move.to, modes); !moved) return moved.failure();
    std::error_code ec;
    if (move.delete_masked_copy) fs::remove(target / (stem + "_masked.pdf"), ec);  // none there is fine
    return target;
}

Answer move_pending_item(const Args& args, CommandContext&) {
    const std::string& decision = args.text("decision");
    const char* to = decision == "accept" ? "queue" : decision == "reject" ? "rejected" : nullptr;
    if (!to) return fail("unknown pending decision: " + decision);
    auto moved = move_item(args, {"pending", to, decision == "reject"},
                           "failed to create " + std::string(to) + " folder: ");
    if (!moved) return moved.failure();
    return dest_dir_answer(*moved);
}

Answer move_queue_item_to_pending(const Args& args, CommandContext&) {
    auto moved = move_item(args, {"queue", "pending", false}, "failed to create pending folder: ");
    if (!moved) return moved.failure();
    return dest_dir_answer(*moved);
}

// With `fields`, those keys are written into the record first (one write), then the item moves: a
// stop in between leaves the item queued with its keys, and the upload that takes it again only
// moves it.
Answer move_queue_item_to_completed(const Args& args, CommandContext&) {
    if (const auto& fields = args.opt_text_map("fields"); fields && !fields->empty()) {
        const std::string& stem = args.text("stem");
        if (auto checked = check_single_folder_name(stem, "stem"); !checked) return checked.failure();
        const fs::path item = stage_folder(args.text("outputFolder"), "queue", args.text("windowShortName"),
                                           args.text("formatShortName")) /
                              stem;
        // No item there: the move below says so in its own words.
        std::error_code ec;
        if (fs::is_directory(item, ec)) {
            auto written = set_record_fields((item / (stem + ".bkl")).string(), {fields->begin(), fields->end()});
            if (!written) return written.failure();
        }
    }
    auto moved = move_item(args, {"queue", "completed", true}, "failed to create completed folder: ");
    if (!moved) return moved.failure();
    return ordered_json(nullptr);
}

// ---- listing and counting ----

Answer list_folder_items(const Args& args, CommandContext& context) {
    const std::string& folder = args.text("folder");
    if (auto checked = check_single_folder_name(folder, "folder"); !checked) return checked.failure();
    const auto& known = args.opt_text_map("known");
    // Optional: the station's watch folder, where a sheet an older version left half-filed goes back.
    const fs::path watch_folder = args.opt_text("inputFolder").value_or("");
    const fs::path stage = stage_folder(args.text("outputFolder"), folder, args.text("windowShortName"),
                                        args.text("formatShortName"));
    ordered_json items = ordered_json::array();
    std::error_code ec;
    auto listing = context.state.records.list(stage.string());
    fs::directory_iterator entries(stage, ec);
    if (ec) {
        listing.finish();  // forgets the stage's records
        return items;      // no such stage yet: no items
    }
    for (auto it = fs::begin(entries); it != fs::end(entries); it.increment(ec)) {
        if (ec) break;
        std::error_code type_ec;
        // The listing already knows each entry's type; only links are looked up (and followed).
        if (!it->is_directory(type_ec)) continue;
        const std::string name = it->path().filename().native();
        if (!is_valid_utf8(name)) continue;
        const std::string record_path = (it->path() / (name + ".bkl")).string();
        // A caller that lists with `known` keeps the records it listed before by their tags: one
        // whose tag is the same comes back without its text (and the host keeps no copy of it).
        const std::string* held = nullptr;
        if (known) {
            const auto found = known->find(name);
            if (found != known->end()) held = &found->second;
        }
        auto record = known ? listing.open_for_holder(name, record_path, held) : listing.open(name, record_path);
        // A folder without its record may be a filing or a move that a crash interrupted: repaired
        // here, it is listed when it turned out complete.
        if (!record && !present(record_path) &&
            repair_item_folder(it->path(), EmptyFolders::WhenOld, watch_folder) == ItemRepair::Complete) {
            record = known ? listing.open_for_holder(name, record_path, held) : listing.open(name, record_path);
        }
        if (!record) continue;  // not an item: no record, or one this station cannot open
        ordered_json item;
        item["stem"] = name;
        item["dir"] = path_text(it->path());
        const bool caller_has_it = held && !record->tag.empty() && *held == record->tag;
        if (record->text && !caller_has_it) item["json"] = *record->text;
        if (known && !record->tag.empty()) item["tag"] = record->tag;
        items.push_back(std::move(item));
    }
    if (ec) return fail("failed to read " + folder + " directory entry: " + ec.message());
    listing.finish();
    return items;
}

std::uint32_t count_item_folders(const fs::path& stage) {
    std::error_code ec;
    fs::directory_iterator entries(stage, ec);
    std::uint32_t count = 0;
    for (auto it = fs::begin(entries); !ec && it != fs::end(entries); it.increment(ec)) {
        std::error_code type_ec;
        if (it->is_directory(type_ec)) ++count;
    }
    return count;
}

Answer scan_folder_stats(const Args& args, CommandContext&) {
    ordered_json counts;
    for (const char* stage : kStages) {
        counts[stage] = count_item_folders(
            stage_folder(args.text("outputFolder"), stage, args.text("windowShortName"), args.text("formatShortName")));
    }
    return counts;
}

const ArgSpec kItemMoveArgs[] = {{"outputFolder", ArgType::Path}, {"stem", ArgType::Path},
                                 {"windowShortName", ArgType::Path}, {"formatShortName", ArgType::Path}};

Command worker(const char* name, std::vector<ArgSpec> args, std::function<Answer(const Args&, CommandContext&)> body) {
    return Command{name, std::move(args), RunsOn::Worker, nullptr, std::move(body)};
}

}  // namespace

Command count_input_pdfs_command() {
    return worker("count_input_pdfs", {{"inputFolder", ArgType::Path}}, count_input_pdfs);
}

Command next_pending_file_command() {
    return worker("next_pending_file",
                  {{"inputFolder", ArgType::Path}, {"after", ArgType::OptPath}, {"limit", ArgType::OptCount}},
                  next_pending_file);
}

Command finalize_scan_command() {
    return worker("finalize_scan",
                  {{"pdfPath", ArgType::Path}, {"outputFolder", ArgType::Path}, {"decision", ArgType::Text},
                   {"resultJson", ArgType::Text}, {"windowShortName", ArgType::Path},
                   {"formatShortName", ArgType::Path}, {"scannedAt", ArgType::Text}},
                  finalize_scan);
}

Command move_pending_item_command() {
    return worker("move_pending_item",
                  {{"outputFolder", ArgType::Path}, {"stem", ArgType::Path}, {"decision", ArgType::Text},
                   {"windowShortName", ArgType::Path}, {"formatShortName", ArgType::Path}},
                  move_pending_item);
}

Command move_queue_item_to_pending_command() {
    return worker("move_queue_item_to_pending", {std::begin(kItemMoveArgs), std::end(kItemMoveArgs)},
                  move_queue_item_to_pending);
}

Command move_queue_item_to_completed_command() {
    std::vector<ArgSpec> args{std::begin(kItemMoveArgs), std::end(kItemMoveArgs)};
    args.push_back({"fields", ArgType::OptTextMap});
    return worker("move_queue_item_to_completed", std::move(args), move_queue_item_to_completed);
}

Command list_folder_items_command() {
    return worker("list_folder_items",
                  {{"outputFolder", ArgType::Path}, {"folder", ArgType::Path}, {"windowShortName", ArgType::Path},
                   {"formatShortName", ArgType::Path}, {"known", ArgType::OptTextMap},
                   {"inputFolder", ArgType::OptPath}},
                  list_folder_items);
}

Command scan_folder_stats_command() {
    return worker("scan_folder_stats",
                  {{"outputFolder", ArgType::Path}, {"windowShortName", ArgType::Path},
                   {"formatShortName", ArgType::Path}},
                  scan_folder_stats);
}

}  // namespace lumora::host
