// Small copies and templates for the console's model tests.
import type { Copy, FieldReading, TemplateLike } from './copyTypes';

export const template: TemplateLike = {
  fiducials: [{}, {}, {}, {}],
  fields: [
    { id: 'roll', columns: 3, rows: 10, system_label: 'roll_number' },
    { id: 'booklet', columns: 2, rows: 3, labels: ['A', 'B', 'C'] },
  ],
};

// A column whose bubbles have the given fill ratios, by row.
export const column = (column: number, fills: number[]) => ({
  column,
  selected_row: null,
  bubbles: fills.map((fill_ratio, row) => ({ row, fill_ratio, x_px: 0, y_px: 0 })),
});

export const field = (field_id: string, value: string, flagged = false, columns = [column(0, [0.9, 0.1])]): FieldReading => ({
  field_id,
  value,
  confidence: flagged ? 0.4 : 0.98,
  flagged,
  columns,
});

export function copy(over: Partial<Copy> = {}): Copy {
  return {
    stem: 'sheet_2026-12-15T04-00-00-000Z',
    dir: '/out/queue/W/F/sheet_2026-12-15T04-00-00-000Z',
    folder: 'queue',
    fileName: 'sheet.pdf',
    scanningWindowFormat: 'fmt',
    scannedAt: '2026-12-15T04:00:00.000Z',
    scannedBy: 'demo',
    result: { alignment_confidence: 0.93, fiducials: [{ x_px: 1, y_px: 1 }, { x_px: 1, y_px: 1 }, { x_px: 1, y_px: 1 }, { x_px: 1, y_px: 1 }], fields: [field('roll', '123'), field('booklet', 'AB')] },
    pageCountMismatch: false,
    duplicateCount: 0,
    uploadAttempts: 0,
    status: 'queued',
    uploadPercent: 0,
    ...over,
  };
}
