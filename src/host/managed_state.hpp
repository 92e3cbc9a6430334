// The three pieces of shared state the commands use, created empty before the first command and
// living until the process ends. Each has its own mutex.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "host/guarded.hpp"
#include "host/page_buffers.hpp"
#include "host/record_cache.hpp"
#include "omr/scan_session.hpp"

namespace lumora::host {

class FolderWatcher;  // the running watcher of the scan folders

// PDF path text exactly as the UI passed it → session.
using ScanSessionCache = Guarded<std::map<std::string, omr::ScanSession>>;
// Blank page path → prepared, immutable reference shared by counted handles.
using BlankReferenceCache = Guarded<std::map<std::string, std::shared_ptr<const omr::BlankReference>>>;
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
