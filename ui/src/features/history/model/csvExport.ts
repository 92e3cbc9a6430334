// An export table as CSV text: byte order mark, CR LF between rows, quoting as spreadsheets
// expect, and a leading apostrophe on texts a spreadsheet would otherwise run as a formula.
import type { Copy, TemplateField } from '../../scan-engine';
import { exportFileName, exportTime, historyTable, type ExportTable, type HistoryTexts } from './exportTable';

export type CsvTexts = HistoryTexts;

const FORMULA_START = /^[=+\-@\t\r]/;
const NEEDS_QUOTES = /[",\r\n]/;

export function csvCell(value: unknown): string {
  if (value === null || value === undefined) return '';
  if (typeof value === 'number') return Number.isFinite(value) ? String(value) : '';
  let text = String(value);
  if (FORMULA_START.test(text)) text = `'${text}`;
  return NEEDS_QUOTES.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
}

export const csvTime = exportTime;

export function csvFromTable(table: ExportTable): string {
  const lines = [table.columns.map((column) => csvCell(column.header)).join(',')];
  for (const row of table.rows) lines.push(row.map(csvCell).join(','));
  return `\uFEFF${lines.join('\r\n')}`;
}

// The scan history as CSV text.
export function csvText(rows: readonly Copy[], templateFields: readonly TemplateField[] | null, texts: CsvTexts): string {
  return csvFromTable(historyTable(rows, templateFields, texts));
}

export const csvFileName = (formatShortName: string | null | undefined, today: Date) => exportFileName(formatShortName, today, 'csv');
