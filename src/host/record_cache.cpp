/*
 * Answers record listings from memory where a file's identity is unchanged, and reads the file
 * otherwise. A listing looks up the entries of its stage's last finished listing and gathers what
 * it keeps in its own `seen_`; finish() then swaps that in as the stage's new entries. Files are
 * looked up and read without the cache's mutex, so a slow read does not hold up other listings. A
 * listing dropped without finish() leaves the stage's entries as they were.
 */
#include "host/record_cache.hpp"

#include <sys/stat.h>

#include "host/record_file.hpp"

namespace lumora::host {

std::optional<FileIdentity> file_identity(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return FileIdentity{std::uint64_t(info.st_dev), std::uint64_t(info.st_ino), std::int64_t(info.st_size),
                        std::int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

std::string identity_tag(const FileIdentity& identity) {
    return std::to_string(identity.device) + "-" + std::to_string(identity.inode) + "-" + std::to_string(identity.size) + "-" +
           std::to_string(identity.modified_ns);
}

// A hit is also copied into `seen_`; otherwise finish() would drop the record although it is still
// in use. A stem whose file has another identity counts as a miss.
std::optional<RecordCache::Opened> RecordCache::Listing::from_cache(const std::string& stem, const FileIdentity& identity) {
    std::lock_guard lock(cache_.mutex_);
    const auto stage = cache_.stages_.find(stage_);
    if (stage == cache_.stages_.end()) return std::nullopt;
    const auto entry = stage->second.find(stem);
    if (entry == stage->second.end() || entry->second.first != identity) return std::nullopt;
    seen_[stem] = entry->second;
    return Opened{entry->second.second, identity_tag(identity)};
}

// A failed read is neither counted nor kept.
Result<RecordCache::Opened> RecordCache::Listing::read(const std::string& stem, const std::string& path,
                                                       const std::optional<FileIdentity>& before, bool keep) {
    auto text = read_record_file(path);
    if (!text) return text.failure();
    Text shared = std::make_shared<const std::string>(std::move(text).value());
    {
        std::lock_guard lock(cache_.mutex_);
        ++cache_.opened_;
    }
    // Tagged (and kept) only when the file did not change while it was read: the text then
    // belongs to that identity.
    if (!before || file_identity(path) != before) return Opened{shared, {}};
    if (keep) seen_[stem] = {*before, shared};
    return Opened{shared, identity_tag(*before)};
}

Result<RecordCache::Opened> RecordCache::Listing::open(const std::string& stem, const std::string& path) {
    const auto before = file_identity(path);
    if (before) {
        if (auto cached = from_cache(stem, *before)) return std::move(*cached);
    }
    return read(stem, path, before, true);
}

// The cache is asked before `held` is compared, so a cached record comes back with its text even
// when the caller's tag matches. That hit is what carries the entry over into the next set.
Result<RecordCache::Opened> RecordCache::Listing::open_for_holder(const std::string& stem, const std::string& path,
                                                                  const std::string* held) {
    const auto before = file_identity(path);
    if (before) {
        if (auto cached = from_cache(stem, *before)) return std::move(*cached);
        std::string tag = identity_tag(*before);
        // A null text with a tag tells the caller that its own copy is current. Nothing enters
        // `seen_` here.
        if (held && *held == tag) return Opened{nullptr, std::move(tag)};
    }
    return read(stem, path, before, false);
}

// Call once, at the end: `seen_` is moved away. A listing that kept nothing removes the stage's
// entry rather than storing an empty map. When two listings of one stage overlap, the one that
// finishes last decides the entries.
void RecordCache::Listing::finish() {
    std::lock_guard lock(cache_.mutex_);
    if (seen_.empty()) {
        cache_.stages_.erase(stage_);
    } else {
        cache_.stages_[stage_] = std::move(seen_);
    }
}

std::size_t RecordCache::size() const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& [stage, entries] : stages_) n += entries.size();
    return n;
}

std::uint64_t RecordCache::opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
}

// The count of opened records runs on, so a caller can compare it before and after.
void RecordCache::clear() {
    std::lock_guard lock(mutex_);
    stages_.clear();
}

}  // namespace lumora::host
