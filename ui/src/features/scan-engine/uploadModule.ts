// The seam between the scan engine and the upload queue.
//
// The engine decides WHEN copies go up; an UploadModule does the sending (mask, upload both PDFs,
// register the sheet, move the item to completed) and answers the duplicate check the engine asks
// before queueing a sheet. The uploads feature supplies the real module; pass it to
// `createScanEngine({ ..., uploads })` or `<EngineProvider uploads={...}>`.
//
// Contract:
// - `uploadItem(itemDir, onProgress)`: upload one item folder (the `dest_dir` of finalize_scan or
//   move_pending_item). Resolves when the job has finished, whatever its outcome (failures are
//   recorded in the item and reported through `onProgress` with status "failed"); rejects only when
//   the job could not be started at all. A folder already active or waiting is not queued twice:
//   the caller gets the existing job's completion. `known.recordText`: the record the caller has
//   just filed the item with (finalize_scan's `resultJson`); the job it starts takes the record from
//   there instead of reading it back. Only an item nothing else has written since may be passed so.
// - `drain(request)`: upload every item of the `queue` stage of this window/format whose record's
//   `scanned_by` is empty or the user. Resolves when all are done.
// - `duplicateCount(formatUuid, result)`: how many uploaded sheets of the exam session carry the
//   same field values. Never rejects: any failure (offline, server error) gives 0.
// - Progress events carry {stem, percent 0–100, status "uploading" | "done" | "failed" |
//   "returned", error}. "done", "failed" and "returned" are final: the engine refreshes its copy
//   list on them.
import type { DecodeResult, UploadEvent } from './types';

export type UploadProgressListener = (event: UploadEvent) => void;

export interface DrainRequest {
  outputFolder: string; // expanded
  windowShortName: string;
  formatShortName: string;
  userName: string;
  onProgress: UploadProgressListener;
}

export interface UploadModule {
  uploadItem(itemDir: string, onProgress: UploadProgressListener, known?: { recordText: string }): Promise<void>;
  drain(request: DrainRequest): Promise<void>;
  duplicateCount(formatUuid: string, result: DecodeResult): Promise<number>;
  // Like duplicateCount, but null when the check could not be made; the engine then marks the
  // record (`duplicate_unchecked`) so that the upload makes the check before registering.
  duplicateCheck?(formatUuid: string, result: DecodeResult): Promise<number | null>;
}

export const UPLOADS_NOT_AVAILABLE = 'uploads are not available';

// Until a real module is plugged in: nothing is sent (copies stay queued) and no sheet is a duplicate.
export const unavailableUploads: UploadModule = {
  uploadItem: async () => {
    throw new Error(UPLOADS_NOT_AVAILABLE);
  },
  drain: async () => {
    throw new Error(UPLOADS_NOT_AVAILABLE);
  },
  duplicateCount: async () => 0,
};
