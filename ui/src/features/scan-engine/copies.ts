// From the host's folder listings to `Copy` values, and the live overlay of upload progress and
// the network state.
import type { Copy, CopyStatus, DecodeResult, Folder, FolderEntry, UploadProgress } from './types';
import { attemptsOf, auditOf, parseRecord, textOf as text } from './itemRecord';
import { isRejectKind } from './rejection';

const STEM_WITH_TIME = /^(.*)_\d{4}-\d{2}-\d{2}T[\d_-]+Z$/;

// The file name as it was dropped: the stem less its "_<scanning time>" suffix, plus ".pdf".
export function fileNameOfStem(stem: string): string {
  const match = STEM_WITH_TIME.exec(stem);
  return `${match ? match[1] : stem}.pdf`;
}

function statusOf(folder: Folder, uploadError: string | undefined): CopyStatus {
  switch (folder) {
    case 'pending':
      return 'review';
    case 'rejected':
      return 'rejected';
    case 'completed':
      return 'uploaded';
    case 'queue':
      return uploadError ? 'failed' : 'queued';
  }
}

// The result with the columns of its unflagged fields left out (each column's bubbles: positions
// and fill ratios, hundreds of numbers a sheet); values, confidences, flags and the marks found
// stay, and a flagged field keeps its columns, from which the console tells what was wrong with it.
export function trimResult(result: DecodeResult): DecodeResult {
  if (!Array.isArray(result.fields)) return result;
  return {
    ...result,
    fields: result.fields.map((field) => (Array.isArray(field?.columns) && !field.flagged ? { ...field, columns: [] } : field)),
  };
}

// One listed item as a Copy; null when its record text does not parse as an object. Uploaded
// copies (the completed folder) are held trimmed.
export function copyFromEntry(entry: FolderEntry & { json: string }, folder: Folder): Copy | null {
  const record = parseRecord(entry.json);
  if (!record) return null;
  const uploadError = text(record.error);
  const pageCountMismatch = record.page_count_mismatch === true;
  let rejectReason = text(record.reject_reason);
  if (folder === 'rejected' && !rejectReason) rejectReason = pageCountMismatch ? 'too_few_pages' : 'rejected_by_reviewer';
  const serverRejection = text(record.server_rejection);
  const duplicateCount = typeof record.duplicate_count === 'number' ? record.duplicate_count : 0;
  const result = record.result ?? null;
  const trimmed = folder === 'completed' && result !== null && typeof result === 'object';
  const copy: Copy = {
    stem: entry.stem,
    dir: entry.dir,
    folder,
    fileName: fileNameOfStem(entry.stem),
    scanningWindowFormat: text(record.scanning_window_format) ?? '',
    scannedAt: text(record.scanned_at) ?? '',
    scannedBy: text(record.scanned_by) ?? null,
    result: trimmed ? trimResult(result) : result,
    pageCountMismatch,
    duplicateCount,
    uploadAttempts: attemptsOf(record),
    status: statusOf(folder, uploadError),
    uploadPercent: 0,
  };
  if (trimmed) copy.trimmed = true;
  if (rejectReason !== undefined) copy.rejectReason = rejectReason;
  const rejectDetail = text(record.reject_detail);
  if (rejectDetail !== undefined) copy.rejectDetail = rejectDetail;
  if (folder === 'rejected' && isRejectKind(record.reject_kind)) copy.rejectKind = record.reject_kind;
  if (uploadError !== undefined) copy.uploadError = uploadError;
  if (serverRejection) copy.serverRejection = serverRejection;
  const sheetUuid = text(record.sheet_uuid);
  if (sheetUuid) copy.sheetUuid = sheetUuid;
  const audit = auditOf(record);
  if (audit) copy.audit = audit;
  return copy;
}

// A copy moved by review to another folder, as the next listing of that folder will show it (the
// move leaves the record as it was).
export function movedCopy(copy: Copy, folder: Folder, dir: string): Copy {
  const moved: Copy = { ...copy, folder, dir, status: statusOf(folder, copy.uploadError) };
  if (moved.serverRejection === undefined) delete moved.serverRejection;
  if (folder === 'rejected' && !moved.rejectReason) moved.rejectReason = copy.pageCountMismatch ? 'too_few_pages' : 'rejected_by_reviewer';
  return moved;
}

// Copies of this exam session scanned by this user (or by nobody in particular).
export function isOwnCopy(copy: Copy, formatUuid: string, userName: string): boolean {
  return copy.scanningWindowFormat === formatUuid && (!copy.scannedBy || copy.scannedBy === userName);
}

// Newest first, by the scanning time as text (ISO texts sort by time).
export function newestFirst(copies: Copy[]): Copy[] {
  return [...copies].sort((a, b) => (a.scannedAt < b.scannedAt ? 1 : a.scannedAt > b.scannedAt ? -1 : 0));
}

// Each stem once, the first listed kept. The folders of one refresh are listed side by side, so an
// item moved meanwhile (an upload's move to completed, most often) can be in two of the listings;
// shown twice, it would count twice and give the feed two rows of one key.
export function oncePerStem(copies: Copy[]): Copy[] {
  const seen = new Set<string>();
  return copies.filter((copy) => (seen.has(copy.stem) ? false : (seen.add(copy.stem), true)));
}

// Upload events and the network state over the listed copies of the queue.
export function withLiveStatus(copies: Copy[], uploads: Readonly<Record<string, UploadProgress>>, online: boolean): Copy[] {
  return copies.map((copy) => {
    if (copy.folder !== 'queue') return copy;
    const progress = uploads[copy.stem];
    if (progress?.status === 'uploading') return { ...copy, status: 'uploading', uploadPercent: progress.percent };
    if (progress?.status === 'failed') return { ...copy, status: 'failed', uploadError: progress.error ?? copy.uploadError };
    if (copy.status === 'queued' && !online) return { ...copy, status: 'held' };
    return copy;
  });
}

// Each scanning time parsed once per text: the session's copies are picked again on every upload
// event, and with thousands of copies parsing every time cost more than the rest of the update.
const parsedTimes = new Map<string, number>();
const PARSED_TIMES_LIMIT = 50000;

function timeOf(scannedAt: string): number {
  let at = parsedTimes.get(scannedAt);
  if (at === undefined) {
    if (parsedTimes.size >= PARSED_TIMES_LIMIT) parsedTimes.clear();
    at = Date.parse(scannedAt);
    parsedTimes.set(scannedAt, at);
  }
  return at;
}

// The copies of the current scanning session: scanned at or after its start, less a second.
export function copiesOfSession(copies: Copy[], startedAt: number | null): Copy[] {
  if (startedAt === null) return [];
  const from = startedAt - 1000;
  return copies.filter((c) => {
    const at = timeOf(c.scannedAt);
    return Number.isFinite(at) && at >= from;
  });
}
