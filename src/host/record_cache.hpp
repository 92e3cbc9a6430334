// Opened item records by file identity. A stage folder is listed on every refresh of the UI's copy
// list; decrypting every record each time would make a refresh cost grow with the whole folder. A
// record whose file still has the same identity (device, inode, size, modification time in ns) is
// answered from memory, byte for byte what opening it gives; any write replaces the file (new
// inode, new time) and so is seen.
//
// Entries are grouped by stage folder; listing a stage keeps exactly the records seen in that
// listing, so items that moved or were deleted leave the cache at the next listing of their old
// stage. Thread-safe; the lock is held only for lookups and the final swap.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/result.hpp"

namespace lumora::host {

struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = -1;
    std::int64_t modified_ns = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The identity of the file at `path` (links followed); none when it cannot be looked up.
std::optional<FileIdentity> file_identity(const std::string& path);

// The identity as a short text ("device-inode-size-time"): the tag a caller keeps for a record it
// already holds, so that a later listing can leave out the text of a record that did not change.
std::string identity_tag(const FileIdentity& identity);

class RecordCache {
public:
    using Text = std::shared_ptr<const std::string>;

    // An opened record and the tag of the file it was read from (empty when the file's identity
    // could not be looked up, or changed while it was read).
    struct Opened {
        Text text;
        std::string tag;
    };

    // One listing of one stage folder.
    class Listing {
    public:
        // The opened record at `path` for item `stem`: from the cache when unchanged, else read and
        // opened (read_record_file's message on failure).
        Result<Opened> open(const std::string& stem, const std::string& path);
        // The same for a caller that keeps the records it was given by their tags (`held`, the
        // tag it holds for `stem`, or null): a record whose file still has the tag `held` is not
        // opened (no text), and a record opened here is not kept in the cache, since the caller
        // keeps it; a record the cache already holds is answered from it and stays.
        Result<Opened> open_for_holder(const std::string& stem, const std::string& path, const std::string* held);
        // Makes the records opened by this listing the stage's cache entries.
        void finish();

    private:
        friend class RecordCache;
        Listing(RecordCache& cache, std::string stage) : cache_(cache), stage_(std::move(stage)) {}
        // The cached record of `stem` when its file still has `identity` (and kept for this listing).
        std::optional<Opened> from_cache(const std::string& stem, const FileIdentity& identity);
        // Reads and opens the record; kept for this listing when `keep` and the file held still.
        Result<Opened> read(const std::string& stem, const std::string& path, const std::optional<FileIdentity>& before,
                            bool keep);
        RecordCache& cache_;
        std::string stage_;
        std::map<std::string, std::pair<FileIdentity, Text>> seen_;
    };

    Listing list(const std::string& stage_folder) { return Listing(*this, stage_folder); }

    // Test and benchmark hooks.
    std::size_t size() const;
    std::uint64_t opened() const;  // records decrypted so far
    void clear();

private:
    using Entries = std::map<std::string, std::pair<FileIdentity, Text>>;  // stem → entry
    mutable std::mutex mutex_;
    std::map<std::string, Entries> stages_;
    std::uint64_t opened_ = 0;
};

}  // namespace lumora::host
