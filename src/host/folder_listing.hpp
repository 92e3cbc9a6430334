// Reading a folder's entries with each entry's own last-write time, as the input folder's poll
// needs them: cheap per entry (no path resolved from the root for each). POSIX implements it with
// opendir/readdir/fstatat (posix_folder_listing.cpp); a second platform implements this class.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace lumora::host {

struct EntryTime {
    std::string name;        // the entry's name as the file system holds it (bytes)
    std::int64_t written_ns;  // its own last-write time (a link is not followed), ns since the epoch
};

class FolderListing {
public:
    // Opens `folder`; fails with the system's description.
    static Result<FolderListing> open(const std::string& folder);
    ~FolderListing();
    FolderListing(FolderListing&&) noexcept;
    FolderListing& operator=(FolderListing&&) noexcept;

    // The next entry whose name `wanted` accepts ("." and ".." never come), none at the end. An
    // entry taken away since the listing saw it is passed over. Fails with the system's
    // description when an entry cannot be read.
    Result<std::optional<EntryTime>> next(const std::function<bool(std::string_view name)>& wanted);

private:
    struct Handle;
    explicit FolderListing(std::unique_ptr<Handle> handle);
    std::unique_ptr<Handle> handle_;
};

}  // namespace lumora::host
