// The item record: the JSON object filed beside each read PDF (STEM.bkl in the item folder, kept
// encrypted by the host, which takes and gives its text). The scan engine builds it when it files a
// sheet; review, uploads and the audit read it and edit it; its `mask_config` becomes the
// arguments of the host's masking. Every key the station writes is here.
import type { BCopyArg, HostCommands } from '@/platform/commands';
import type { RejectInfo } from './rejection';
import { AUDIT_STATES, type AuditState, type CopyAudit, type DecodeResult, type MaskConfig, type Template } from './types';

export interface ItemRecord {
  // written when the sheet is filed
  scanning_window_format?: unknown; // the exam session's uuid
  scanned_at?: unknown; // ISO time
  scanned_by?: unknown;
  result?: DecodeResult | null; // the host's reading, stored unchanged; null for a sheet not read
  mask_config?: Partial<MaskConfig> | null;
  page_count_mismatch?: unknown;
  duplicate_count?: unknown;
  duplicate_unchecked?: unknown; // true while the duplicate check is still to be made
  reject_reason?: unknown;
  reject_detail?: unknown;
  reject_kind?: unknown;
  read_error?: unknown;
  // written by the upload (text values, with write_json_field)
  masked_copy_uuid?: unknown;
  full_copy_uuid?: unknown;
  sheet_uuid?: unknown;
  error?: unknown;
  upload_attempts?: unknown;
  server_rejection?: unknown;
  // written by the audit: audit_state, audit_correction, audit_corrected, audit_typed, …
  [key: string]: unknown;
}

// ---- building ----

// The masking settings of the template, kept in the record for the upload.
export function maskConfigOf(template: Template): MaskConfig {
  const b = template.b_copy;
  return {
    pages_to_mask: typeof template.pages_to_mask === 'number' ? template.pages_to_mask : 1,
    total_sheets: typeof template.total_sheets === 'number' ? template.total_sheets : null,
    b_copy: b ? { pages_to_mask: Number(b.pages_to_mask), mask_position: b.mask_position, pages_per_b_copy: b.pages_per_b_copy } : null,
  };
}

export interface RecordHead {
  scanningWindowFormat: string;
  scannedAt: string;
  scannedBy: string;
  maskConfig: MaskConfig;
}

// The record of a sheet that was read. Keys in this order. `duplicate_unchecked` is there only
// when the duplicate check could not be made: the upload makes it before registering the sheet.
// `audit` holds the audit draw's keys (text values) of a queued sheet when auditing is on.
export function readRecord(
  head: RecordHead,
  result: DecodeResult,
  pageCountMismatch: boolean,
  duplicateCount: number,
  duplicateUnchecked = false,
  audit?: Record<string, string>,
): string {
  return JSON.stringify({
    scanning_window_format: head.scanningWindowFormat,
    scanned_at: head.scannedAt,
    scanned_by: head.scannedBy,
    result,
    mask_config: head.maskConfig,
    page_count_mismatch: pageCountMismatch,
    duplicate_count: duplicateCount,
    ...(duplicateUnchecked ? { duplicate_unchecked: true } : {}),
    ...audit,
  });
}

// The record of a sheet that could not be read.
export function rejectedRecord(head: RecordHead, reject: RejectInfo, readError: string): string {
  const record: ItemRecord = {
    scanning_window_format: head.scanningWindowFormat,
    scanned_at: head.scannedAt,
    scanned_by: head.scannedBy,
    result: null,
    mask_config: head.maskConfig,
    reject_reason: reject.reason,
  };
  if (reject.detail !== undefined) record.reject_detail = reject.detail;
  record.reject_kind = reject.kind;
  record.read_error = readError;
  return JSON.stringify(record);
}

// ---- reading ----

// The record of a text, or null when it is not a JSON object.
export function parseRecord(text: string): ItemRecord | null {
  try {
    const parsed: unknown = JSON.parse(text);
    return typeof parsed === 'object' && parsed !== null && !Array.isArray(parsed) ? (parsed as ItemRecord) : null;
  } catch {
    return null;
  }
}

export const textOf = (value: unknown): string | undefined => (typeof value === 'string' ? value : undefined);
// A text field that holds something (the upload's uuids and marks).
export const isSet = (value: unknown): value is string => typeof value === 'string' && value !== '';

// Upload attempts so far: `upload_attempts` as a number; without it, 1 when an error was
// recorded, else 0.
export function attemptsOf(record: Pick<ItemRecord, 'upload_attempts' | 'error'>): number {
  const n = Number(record.upload_attempts);
  if (record.upload_attempts !== undefined && record.upload_attempts !== null && record.upload_attempts !== '' && Number.isFinite(n)) {
    return Math.trunc(n);
  }
  return isSet(record.error) ? 1 : 0;
}

// The audit keys of a record: none unless it was drawn (`audit_state` is set). A correction
// whose values do not parse is kept as waiting without values (the audit view shows it again).
export function auditOf(record: ItemRecord): CopyAudit | undefined {
  const state = textOf(record.audit_state);
  if (!state || !AUDIT_STATES.includes(state as AuditState)) return undefined;
  const audit: CopyAudit = { state: state as AuditState };
  const correction = textOf(record.audit_correction);
  if (correction === 'waiting' || correction === 'sent') audit.correction = correction;
  const corrected = textOf(record.audit_corrected);
  if (corrected) {
    try {
      const values: unknown = JSON.parse(corrected);
      if (values && typeof values === 'object' && !Array.isArray(values)) audit.corrected = values as Record<string, string>;
    } catch {
      // left without values
    }
  }
  return audit;
}

// ---- converting ----

// The arguments of the host's mask_queue_item from a record's mask_config.
export function maskArgs(pdfPath: string, config: Partial<MaskConfig> | null | undefined) {
  const b = config?.b_copy;
  const bCopy: BCopyArg | null = b ? { pagesToMask: b.pages_to_mask, maskPosition: b.mask_position, pagesPerBCopy: b.pages_per_b_copy } : null;
  return {
    pdfPath,
    pagesToMask: typeof config?.pages_to_mask === 'number' ? config.pages_to_mask : 1,
    totalSheets: typeof config?.total_sheets === 'number' ? config.total_sheets : null,
    bCopy,
  };
}

// ---- editing, through the host ----

export type RecordCommands = Pick<HostCommands, 'read_json' | 'write_json' | 'write_json_field'>;

export const recordPathOf = (dir: string, stem: string) => `${dir}/${stem}.bkl`;

// The record at `path`; a text that is not JSON fails with the parser's words.
export async function loadRecord(host: Pick<RecordCommands, 'read_json'>, path: string): Promise<ItemRecord> {
  return JSON.parse(await host.read_json({ path })) as ItemRecord;
}

// One key set to a text, in place (the other keys stay as the file has them).
export function writeRecordField(host: Pick<RecordCommands, 'write_json_field'>, path: string, key: string, value: string) {
  return host.write_json_field({ path, key, value });
}

// Reads the record and writes it back whole once `edit` changed it (answered true).
export async function editRecord(host: RecordCommands, path: string, edit: (record: ItemRecord) => boolean): Promise<void> {
  const record = await loadRecord(host, path);
  if (edit(record)) await host.write_json({ path, json: JSON.stringify(record) });
}
