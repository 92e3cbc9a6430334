import type { RejectKind } from './rejection';

// The scan station's data: the exam session the server lists, the template fields the engine
// reads, the host's reading result, the item record and the engine's view of one item (`Copy`).

// ---- exam session and template ----

export interface BCopyTemplate {
  pages_to_mask: number; // fraction in (0, 1]
  mask_position: 'top' | 'bottom';
  pages_per_b_copy: number;
}

// The template as the designer saves it. The host reads its own fields; the engine reads the
// masking settings and `total_sheets`, and passes the whole object to scan_align/scan_decode.
export interface Template {
  fiducials?: unknown[];
  fields?: TemplateField[];
  pages_to_mask?: number;
  total_sheets?: number | null;
  b_copy?: BCopyTemplate | null;
  [key: string]: unknown;
}

export interface TemplateField {
  type?: string; // only "digit_grid" fields are read
  id: string;
  columns: number;
  rows?: number;
  labels?: string[] | null;
  system_label?: string | null;
  [key: string]: unknown;
}

export interface ExamSession {
  uuid: string;
  scanning_window: { uuid?: string; name?: string; short_name: string };
  format_policy: {
    uuid: string;
    name: string;
    short_name: string;
    template: Template | null;
    aggregation_field?: string | null;
  };
}

// ---- reading result (the host's DecodeResult, stored unchanged) ----

export interface BubbleReading {
  row: number;
  fill_ratio: number;
  x_px: number;
  y_px: number;
  [key: string]: unknown;
}

export interface ColumnReading {
  column: number;
  selected_row: number | null;
  bubbles: BubbleReading[];
  [key: string]: unknown;
}

export interface FieldReading {
  field_id: string;
  value: string;
  computed_value?: string;
  confidence: number;
  flagged: boolean;
  columns: ColumnReading[];
  reader?: string;
  [key: string]: unknown;
}

export interface DecodeResult {
  alignment_confidence: number;
  fiducials: { x_px: number; y_px: number; [key: string]: unknown }[];
  fields: FieldReading[];
  blank_status?: unknown;
  [key: string]: unknown;
}

// ---- item record ----

export interface MaskConfig {
  pages_to_mask: number;
  total_sheets: number | null;
  b_copy: BCopyTemplate | null;
}

export type Decision = 'pending' | 'queue' | 'rejected';

export type RejectReason = 'template_not_matched' | 'unreadable' | 'too_few_pages' | 'rejected_by_reviewer';

// ---- audit ----

// Where a copy drawn for audit stands: waiting for its blind re-keying, or its outcome:
// `agreed` (typed as read), `keying_slip` (typed otherwise, and the reading was right) or
// `machine_error` (the reading was wrong).
export type AuditState = 'waiting' | 'agreed' | 'keying_slip' | 'machine_error';
export const AUDIT_STATES: readonly AuditState[] = ['waiting', 'agreed', 'keying_slip', 'machine_error'];

export interface CopyAudit {
  state: AuditState;
  // A machine error's correction of the uploaded copy: `waiting` until the copy is registered,
  // then `sent` once the server took it.
  correction?: 'waiting' | 'sent';
  corrected?: Record<string, string>; // field_id → the value the sheet shows
}

// ---- copies ----

export type Folder = 'pending' | 'queue' | 'rejected' | 'completed';
export const FOLDERS: readonly Folder[] = ['pending', 'queue', 'rejected', 'completed'];

// `held` and `uploading` come only from the live overlay (online state and upload events).
export type CopyStatus = 'queued' | 'held' | 'uploading' | 'uploaded' | 'review' | 'rejected' | 'failed';

export interface Copy {
  stem: string;
  dir: string;
  folder: Folder;
  fileName: string;
  scanningWindowFormat: string;
  scannedAt: string;
  scannedBy: string | null;
  result: DecodeResult | null;
  pageCountMismatch: boolean;
  duplicateCount: number;
  rejectReason?: string;
  rejectDetail?: string;
  rejectKind?: RejectKind; // what was wrong with a sheet that could not be read (older records lack it)
  uploadError?: string;
  uploadAttempts: number;
  serverRejection?: string;
  status: CopyStatus;
  uploadPercent: number;
  sheetUuid?: string; // the server's uuid of the registered sheet
  audit?: CopyAudit; // only for a copy drawn for audit
  // The result without the columns (bubbles) of its unflagged fields: an uploaded copy, held so
  // because the station holds every copy of a long day (the bubbles are most of a record). Only
  // copies not yet uploaded are shown with their marks over the page.
  trimmed?: true;
}

// One entry of list_folder_items. Asked with `known` (stem → tag of the records the caller holds),
// the host tags each record by its file and leaves out the text of those it holds unchanged.
export interface FolderEntry {
  stem: string;
  dir: string;
  json?: string;
  tag?: string;
}

// ---- uploads ----

export type UploadStatus = 'uploading' | 'done' | 'failed' | 'returned';

export interface UploadEvent {
  stem: string;
  percent: number;
  status: UploadStatus;
  error?: string | null;
}

export interface UploadProgress {
  percent: number;
  status: UploadStatus;
  error: string | null;
}
