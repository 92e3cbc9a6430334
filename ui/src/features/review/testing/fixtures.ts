// Small copies and results for the review tests: a field is given as a value and one fill ratio
// list per column (row i of a column lies at x = 100 + 30·column, y = 200 + 25·i).
import type { ColumnReading, Copy, DecodeResult, FieldReading } from '@/features/scan-engine';

export function column(column: number, fills: number[], selected: number | null = null): ColumnReading {
  return {
    column,
    selected_row: selected,
    bubbles: fills.map((fill_ratio, row) => ({ row, fill_ratio, x_px: 100 + 30 * column, y_px: 200 + 25 * row })),
  };
}

export function field(field_id: string, value: string, columns: number[][] = [], flagged = false, confidence = 0.9): FieldReading {
  return { field_id, value, confidence, flagged, columns: columns.map((fills, i) => column(i, fills)) };
}

export function result(fields: FieldReading[], extra: Partial<DecodeResult> = {}): DecodeResult {
  return { alignment_confidence: 0.93, fiducials: [{ x_px: 10, y_px: 10 }, { x_px: 500, y_px: 10 }], fields, ...extra };
}

export function copy(stem: string, extra: Partial<Copy> = {}): Copy {
  return {
    stem,
    dir: `/out/pending/W/F/${stem}`,
    folder: 'pending',
    fileName: `${stem}.pdf`,
    scanningWindowFormat: 'fmt',
    scannedAt: '2026-12-15T04:00:00.000Z',
    scannedBy: 'demo',
    result: null,
    pageCountMismatch: false,
    duplicateCount: 0,
    uploadAttempts: 0,
    status: 'review',
    uploadPercent: 0,
    ...extra,
  };
}
