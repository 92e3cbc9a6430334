// What an export holds, before it becomes a file: named columns, each with the kind of its cells,
// and rows of plain values. The history builds one; the CSV and the workbook writers turn any table
// into bytes, so another report (audit figures, counts) only has to build its own table.
import type { Copy, TemplateField } from '../../scan-engine';

// `id`: digits that name something (roll, booklet, paper numbers). They stay text in a workbook,
// leading zeros and all; a spreadsheet would otherwise read 056743 as the number 56743.
export type CellKind = 'text' | 'id' | 'number';
export type CellValue = string | number | null;

export interface ExportColumn {
  header: string;
  kind: CellKind;
  // Width in characters for a workbook; the writer picks one when absent.
  width?: number;
}

export interface ExportTable {
  // The workbook's sheet name (at most 31 characters, none of : \ / ? * [ ]).
  sheetName: string;
  columns: ExportColumn[];
  rows: CellValue[][];
}

export interface HistoryTexts {
  fieldLabel: (field: TemplateField) => string;
  statusLabel: (copy: Copy) => string;
  whatHappened: (copy: Copy) => string;
}

const two = (n: number) => String(n).padStart(2, '0');

// Local time as "2026-12-15 09:04:05"; empty for an invalid time.
export function exportTime(iso: string): string {
  const at = new Date(iso);
  if (Number.isNaN(at.getTime())) return '';
  const year = String(at.getFullYear()).padStart(4, '0');
  return `${year}-${two(at.getMonth() + 1)}-${two(at.getDate())} ${two(at.getHours())}:${two(at.getMinutes())}:${two(at.getSeconds())}`;
}

function fieldValue(copy: Copy, fieldId: string): string | null {
  const reading = copy.result?.fields?.find((field) => field.field_id === fieldId);
  return reading ? reading.value : null;
}

function fieldIdsOf(rows: readonly Copy[]): string[] {
  const ids: string[] = [];
  for (const copy of rows) for (const field of copy.result?.fields ?? []) if (!ids.includes(field.field_id)) ids.push(field.field_id);
  return ids;
}

// The history's columns: time, file, the template's fields in order (without a template, the
// field ids found in the copies' results), alignment, status and what happened.
export function historyTable(rows: readonly Copy[], templateFields: readonly TemplateField[] | null, texts: HistoryTexts): ExportTable {
  const fields = templateFields
    ? templateFields.map((field) => ({ id: field.id, header: texts.fieldLabel(field) }))
    : fieldIdsOf(rows).map((id) => ({ id, header: id }));
  const columns: ExportColumn[] = [
    { header: 'Time', kind: 'text', width: 20 },
    { header: 'File', kind: 'text', width: 28 },
    ...fields.map((field) => ({ header: field.header, kind: 'id' as const })),
    { header: 'Alignment %', kind: 'number', width: 12 },
    { header: 'Status', kind: 'text', width: 14 },
    { header: 'What happened', kind: 'text', width: 48 },
  ];
  return {
    sheetName: 'Scan history',
    columns,
    rows: rows.map((copy) => [
      exportTime(copy.scannedAt),
      copy.fileName,
      ...fields.map((field) => fieldValue(copy, field.id)),
      copy.result ? Math.round(copy.result.alignment_confidence * 100) : null,
      texts.statusLabel(copy),
      templateFields ? texts.whatHappened(copy) : '',
    ]),
  };
}

// "scan-history-{short}-{yyyy-mm-dd}.{extension}", the short name reduced to letters, digits, "_"
// and "-" ("paper" when nothing is left).
export function exportFileName(formatShortName: string | null | undefined, today: Date, extension: 'csv' | 'xlsx'): string {
  const short = (formatShortName ?? '').replace(/[^A-Za-z0-9_-]+/g, '-').replace(/^-+|-+$/g, '') || 'paper';
  const date = `${String(today.getFullYear()).padStart(4, '0')}-${two(today.getMonth() + 1)}-${two(today.getDate())}`;
  return `scan-history-${short}-${date}.${extension}`;
}
