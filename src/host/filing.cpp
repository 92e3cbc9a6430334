#include "host/filing.hpp"

#include <cerrno>
#include <cstdio>
#include <optional>

#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/durable_file.hpp"
#include "host/file_moves.hpp"
#include "host/item_recovery.hpp"
#include "host/item_work.hpp"
#include "host/output_files.hpp"

namespace lumora::host {
namespace {

namespace fs = std::filesystem;

std::string system_message(int error) { return std::error_code(error, std::generic_category()).message(); }

// The hidden name a PDF takes in its own folder while it is copied to another volume: not a ".pdf",
// so the station neither offers nor counts it, and one per item stem.
fs::path claimed_name(const fs::path& pdf, const std::string& stem) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(stem.data()), stem.size(), digest);
    char hex[17];
    for (int i = 0; i < 8; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return pdf.parent_path() / ("." + std::string(hex) + ".filing");
}

// Makes and locks the item folder. A folder of that name left by an interrupted filing is repaired
// first (an empty one removed); one that is an item, or being filed, is taken.
Result<FolderLock> reserve_item_folder(const fs::path& item, mode_t mode, const std::string& taken) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        int error_number = 0;
        if (make_output_folder(item, mode, error_number)) {
            auto lock = FolderLock::take(item);
            if (!lock) return prefixed("failed to create destination folder: ", lock.failure());
            if (lock->folder_still_there()) return lock;
            continue;  // a repair removed it between its making and the lock
        }
        if (error_number != EEXIST) return system_failure(error_number, "failed to create destination folder: ");
        if (repair_item_folder(item, EmptyFolders::Always) != ItemRepair::Removed) return fail(ErrorKind::ItemTaken, taken);
    }
    return fail(ErrorKind::ItemTaken, taken);
}

class ItemFiler {
public:
    explicit ItemFiler(const Filing& filing)
        : f_(filing),
          item_(filing.stage / filing.stem),
          record_temp_(item_ / (filing.stem + kFilingRecordEnding)),
          record_(item_ / (filing.stem + ".bkl")),
          moved_(item_ / (filing.stem + ".pdf")),
          note_(item_ / kFilingSource),
          copy_(item_ / kFilingCopy),
          claimed_(claimed_name(filing.pdf, filing.stem)) {}

    Result<fs::path> run() {
        auto lock = reserve_item_folder(item_, f_.modes.folder, "item already exists: " + f_.stem);
        if (!lock) return lock.failure();
        if (auto written = write_and_sync(record_temp_.string(), f_.sealed_record, f_.modes.file); !written) {
            abandon();
            return prefixed("failed to write result json: ", written.failure());
        }
        std::error_code ec;
        const bool renamed = try_rename_no_replace(f_.pdf, moved_, ec);
        if (renamed) {
            ::chmod(moved_.c_str(), f_.modes.file);  // a scanner's file of another owner keeps its mode
            sync_folder(item_);
            sync_folder(f_.pdf.parent_path());
        } else if (ec == std::errc::file_exists) {
            abandon();
            return fail(ErrorKind::ItemTaken, "item already exists: " + f_.stem);
        } else if (auto copied = copy_across(); !copied) {
            return copied.failure();
        }
        // The record takes its name last: from here on the folder is a complete item.
        if (auto committed = rename_and_sync(record_temp_.string(), record_.string()); !committed) {
            if (renamed && try_rename_no_replace(moved_, f_.pdf, ec)) abandon();
            // Otherwise the PDF and its flushed record stay together; the next listing completes them.
            return prefixed("failed to write result json: ", committed.failure());
        }
        return item_;
    }

private:
    // Another volume (or a rename refused): copy, hide the source, put the copy in place, delete
    // the source. The note tells a repair where the source is hidden.
    Status copy_across() {
        const std::string note = f_.pdf.native() + '\0' + claimed_.native();
        auto noted = write_and_sync(note_.string(), note, f_.modes.file);
        if (noted) noted = sync_folder(item_);
        if (!noted) {
            abandon();
            return prefixed("failed to copy pdf: ", noted.failure());
        }
        if (auto copied = copy_file_synced(f_.pdf, copy_, f_.modes.file); !copied) {
            abandon();
            return prefixed("failed to copy pdf: ", copied.failure());
        }
        std::error_code ec;
        if (!try_rename_no_replace(f_.pdf, claimed_, ec)) {
            abandon();
            return fail("failed to remove source pdf after copy: " + ec.message());
        }
        sync_folder(f_.pdf.parent_path());
        if (std::rename(copy_.c_str(), moved_.c_str()) != 0) {
            const std::string message = system_message(errno);
            give_back_source();
            return fail("failed to copy pdf: " + message);
        }
        sync_folder(item_);
        if (::unlink(claimed_.c_str()) != 0) {
            const std::string message = system_message(errno);
            ::unlink(moved_.c_str());
            give_back_source();
            return fail("failed to remove source pdf after copy: " + message);
        }
        sync_folder(f_.pdf.parent_path());
        ::unlink(note_.c_str());
        sync_folder(item_);
        return ok_status();
    }

    void give_back_source() {
        std::error_code ec;
        try_rename_no_replace(claimed_, f_.pdf, ec);
        sync_folder(f_.pdf.parent_path());
        abandon();
    }

    // Before the PDF is in the folder: removes the folder and what was written into it.
    void abandon() {
        for (const fs::path* file : {&record_temp_, &note_, &copy_}) ::unlink(file->c_str());
        ::rmdir(item_.c_str());
    }

    const Filing& f_;
    const fs::path item_, record_temp_, record_, moved_, note_, copy_, claimed_;
};

}  // namespace

Result<fs::path> file_new_item(const Filing& filing) { return ItemFiler(filing).run(); }

}  // namespace lumora::host
