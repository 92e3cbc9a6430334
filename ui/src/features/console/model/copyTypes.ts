// The shapes the console reads: the engine's `Copy`, the template and the reader's results.
// Kept structural so the engine's own types fit them.
export type CopyStatus = 'queued' | 'held' | 'uploading' | 'uploaded' | 'review' | 'rejected' | 'failed';

export interface BubbleReading {
  row: number;
  fill_ratio: number;
  x_px?: number;
  y_px?: number;
}
export interface ColumnReading {
  column: number;
  selected_row: number | null;
  selected_label?: string | null;
  bubbles: BubbleReading[];
}
export interface FieldReading {
  field_id: string;
  value: string;
  computed_value?: string;
  confidence: number;
  flagged: boolean;
  columns: ColumnReading[];
  reader?: string;
}
export interface DecodeResult {
  alignment_confidence: number;
  fiducials: { id?: string; x_px: number; y_px: number }[];
  fields: FieldReading[];
  blank_status?: unknown;
}

export interface TemplateField {
  id: string;
  type?: string;
  columns: number;
  rows?: number;
  labels?: string[] | null;
  system_label?: string | null;
}
export interface TemplateLike {
  fiducials?: unknown[];
  fields?: TemplateField[];
  total_sheets?: number | null;
}

export interface Copy {
  stem: string;
  dir: string;
  folder: string;
  fileName: string;
  scanningWindowFormat?: string;
  scannedAt: string;
  scannedBy?: string | null;
  result: DecodeResult | null;
  pageCountMismatch: boolean;
  duplicateCount: number;
  rejectReason?: string | null;
  rejectDetail?: string | null;
  uploadError?: string | null;
  uploadAttempts: number;
  serverRejection?: string;
  status: CopyStatus;
  uploadPercent: number;
}
