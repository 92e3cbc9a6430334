// The state the commands share, created empty before the first command and living until the
// process ends: the scan sessions, the prepared blank references and the folder watcher slot (each
// behind its own poisoning mutex, guarded.hpp), plus two stores that only save work, the spare page
// buffers and the opened item records (each with a mutex of its own).
#pragma once

#include <map>
#include <memory>
#include <string>

#include "host/guarded.hpp"
#include "host/page_buffers.hpp"
#include "host/recent_map.hpp"
#include "host/record_cache.hpp"
#include "omr/scan_session.hpp"

namespace lumora::host {

class FolderWatcher;  // the running watcher of the scan folders

// The scan loop reads a backlog a few sheets at once (its read-ahead keeps at most 8 between
// scan_extract and scan_decode), with room left for a re-read from review; a session left behind
// by a failed alignment (17 MB for an A4 colour page) is dropped once newer ones push it out.
constexpr std::size_t kMaxScanSessions = 16;
// A station reads the formats of a few exam sessions a day; each prepared blank is about 4.5 MB.
constexpr std::size_t kMaxBlankReferences = 8;

// PDF path text exactly as the UI passed it → session; the least recently used go first.
struct ScanSessions : RecentMap<omr::ScanSession> {
    ScanSessions() : RecentMap(kMaxScanSessions) {}
};
// Blank page path → prepared, immutable reference shared by counted handles.
struct BlankReferences : RecentMap<std::shared_ptr<const omr::BlankReference>> {
    BlankReferences() : RecentMap(kMaxBlankReferences) {}
};
using ScanSessionCache = Guarded<ScanSessions>;
using BlankReferenceCache = Guarded<BlankReferences>;
// At most one folder watcher at a time; empty at start.
using FolderWatcherSlot = Guarded<std::shared_ptr<FolderWatcher>>;

struct ManagedState {
    ScanSessionCache scan_sessions;
    BlankReferenceCache blank_references;
    FolderWatcherSlot folder_watcher;
    // Not shared state of the commands' contract: spare page buffers that sessions recycle.
    PageBufferPool page_buffers;
    // Nor this: opened item records by file identity, so listing a stage again decrypts only
    // what changed.
    RecordCache records;
};

}  // namespace lumora::host
