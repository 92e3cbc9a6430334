// The scan history as a CSV file: byte order mark, CR LF between rows, quoting as spreadsheets
// expect, and a leading apostrophe on texts a spreadsheet would otherwise run as a formula.
import type { Copy, TemplateField } from '../../scan-engine';

export interface CsvTexts {
  fieldLabel: (field: TemplateField) => string;
  statusLabel: (copy: Copy) => string;
  whatHappened: (copy: Copy) => string;
}

const FORMULA_START = /^[=+\-@\t\r]/;
const NEEDS_QUOTES = /[",\r\n]/;

export function csvCell(value: unknown): string {
  if (value === null || value === undefined) return '';
  if (typeof value === 'number') return Number.isFinite(value) ? String(value) : '';
  let text = String(value);
  if (FORMULA_START.test(text)) text = `'${text}`;
  return NEEDS_QUOTES.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
}

const two = (n: number) => String(n).padStart(2, '0');

// Local time as "2026-12-15 09:04:05"; empty for an invalid time.
export function csvTime(iso: string): string {
  const at = new Date(iso);
  if (Number.isNaN(at.getTime())) return '';
  const year = String(at.getFullYear()).padStart(4, '0');
  return `${year}-${two(at.getMonth() + 1)}-${two(at.getDate())} ${two(at.getHours())}:${two(at.getMinutes())}:${two(at.getSeconds())}`;
}

function fieldValue(copy: Copy, fieldId: string): string | null {
  const reading = copy.result?.fields?.find((field) => field.field_id === fieldId);
  return reading ? reading.value : null;
}

// Fields: the template's fields in order; without a template, the ids found in the copies' results.
export function csvText(rows: readonly Copy[], templateFields: readonly TemplateField[] | null, texts: CsvTexts): string {
  const columns = templateFields
    ? templateFields.map((field) => ({ id: field.id, header: texts.fieldLabel(field) }))
    : fieldIdsOf(rows).map((id) => ({ id, header: id }));
  const header = ['Time', 'File', ...columns.map((column) => column.header), 'Alignment %', 'Status', 'What happened'];
  const lines = [header.map(csvCell).join(',')];
  for (const copy of rows) {
    const cells: unknown[] = [
      csvTime(copy.scannedAt),
      copy.fileName,
      ...columns.map((column) => fieldValue(copy, column.id)),
      copy.result ? Math.round(copy.result.alignment_confidence * 100) : null,
      texts.statusLabel(copy),
      templateFields ? texts.whatHappened(copy) : '',
    ];
    lines.push(cells.map(csvCell).join(','));
  }
  return `\uFEFF${lines.join('\r\n')}`;
}

function fieldIdsOf(rows: readonly Copy[]): string[] {
  const ids: string[] = [];
  for (const copy of rows) for (const field of copy.result?.fields ?? []) if (!ids.includes(field.field_id)) ids.push(field.field_id);
  return ids;
}

// "scan-history-{short}-{yyyy-mm-dd}.csv", the short name reduced to letters, digits, "_" and "-".
export function csvFileName(formatShortName: string | null | undefined, today: Date): string {
  const short = (formatShortName ?? '').replace(/[^A-Za-z0-9_-]+/g, '-').replace(/^-+|-+$/g, '') || 'paper';
  const date = `${String(today.getFullYear()).padStart(4, '0')}-${two(today.getMonth() + 1)}-${two(today.getDate())}`;
  return `scan-history-${short}-${date}.csv`;
}

export function savedNotice(n: number): string {
  return `Saved ${n} ${n === 1 ? 'copy' : 'copies'} to CSV`;
}

export const SAVE_FAILED = "Couldn't save the file. Pick another folder and try again.";
