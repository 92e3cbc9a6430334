// Pure pieces of reading one sheet: the masking settings and the item record the engine files,
// and the decision.
import type { DecodeResult, Decision, MaskConfig, Template } from './types';
import type { RejectInfo } from './rejection';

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
  const record: Record<string, unknown> = {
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

export function decisionOf(result: DecodeResult, pageCountMismatch: boolean, duplicateCount: number): Decision {
  return result.fields.some((f) => f.flagged) || pageCountMismatch || duplicateCount > 0 ? 'pending' : 'queue';
}

export const READ_ERROR_LIMIT = 3;
export const readErrorStopText = (limit: number) =>
  `${limit} PDFs in a row could not be read, so scanning stopped. Check the scanner settings and the template, then start again.`;

// The last component of a host path, whatever its separators.
export function lastComponent(path: string): string {
  const slashed = path.replace(/\\/g, '/');
  return slashed.slice(slashed.lastIndexOf('/') + 1);
}

export const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error));
