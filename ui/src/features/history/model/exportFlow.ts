// Saving the history as a CSV file or an Excel workbook. In the window the shell's save dialog
// asks for the path and the host writes the file; in the browser there is no save dialog, so the
// same bytes are offered as a download under the same file name.
import type { Copy, TemplateField } from '../../scan-engine';
import { csvFromTable } from './csvExport';
import { exportFileName, historyTable, type ExportTable, type HistoryTexts } from './exportTable';
import { xlsxFromTables } from './xlsxExport';

export type ExportFormat = 'csv' | 'xlsx';

// Each format: its save-dialog filter, its download type, its notice word and how a table becomes
// the file's contents (text for the host's text command, bytes for the workbook service).
export const EXPORT_FORMATS: Record<
  ExportFormat,
  {
    filter: { name: string; extensions: string[] };
    mime: string;
    noticeName: string;
    // The first table is the file's; a workbook holds the others as sheets of their own after it.
    contents(table: ExportTable, more?: readonly ExportTable[]): Promise<string | Uint8Array>;
  }
> = {
  csv: { filter: { name: 'CSV', extensions: ['csv'] }, mime: 'text/csv;charset=utf-8', noticeName: 'CSV', contents: async (t) => csvFromTable(t) },
  xlsx: {
    filter: { name: 'Excel workbook', extensions: ['xlsx'] },
    mime: 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet',
    noticeName: 'Excel',
    contents: (table, more = []) => xlsxFromTables([table, ...more]),
  },
};

export function savedNotice(n: number, format: ExportFormat = 'csv'): string {
  return `Saved ${n} ${n === 1 ? 'copy' : 'copies'} to ${EXPORT_FORMATS[format].noticeName}`;
}

export const SAVE_FAILED = "Couldn't save the file. Pick another folder and try again.";

export interface ExportDeps {
  // True in the browser (no native dialog): the file is downloaded instead.
  browser: boolean;
  // The save dialog; null when cancelled.
  savePath(opts: { defaultPath: string; filters: { name: string; extensions: string[] }[] }): Promise<string | null>;
  writeTextFile(path: string, contents: string): Promise<void>;
  writeBytesFile(path: string, contents: Uint8Array): Promise<void>;
  download(fileName: string, contents: string | Uint8Array, mime: string): void;
  notify: { success(text: string): void; error(text: string): void };
  today(): Date;
}

export interface ExportInput {
  rows: readonly Copy[];
  templateFields: readonly TemplateField[] | null;
  formatShortName: string | null;
  texts: HistoryTexts;
  // Sheets a workbook adds after the history (the audit's figure and sheets). The CSV file holds
  // the history alone, as it always has.
  extraTables?: readonly ExportTable[];
}

export type ExportOutcome = 'saved' | 'cancelled' | 'failed';

// One table as its own file (the audit's figure as CSV): the same dialog, download and notices,
// the notice counting the table's rows.
export async function exportTable(table: ExportTable, fileName: string, deps: ExportDeps, format: ExportFormat = 'csv'): Promise<ExportOutcome> {
  const kind = EXPORT_FORMATS[format];
  try {
    if (deps.browser) deps.download(fileName, await kind.contents(table), kind.mime);
    else {
      const path = await deps.savePath({ defaultPath: fileName, filters: [kind.filter] });
      if (path === null) return 'cancelled';
      const contents = await kind.contents(table);
      if (typeof contents === 'string') await deps.writeTextFile(path, contents);
      else await deps.writeBytesFile(path, contents);
    }
    deps.notify.success(`Saved the audit to ${kind.noticeName}`);
    return 'saved';
  } catch (error) {
    console.error('[exportTable] failed:', error);
    deps.notify.error(SAVE_FAILED);
    return 'failed';
  }
}

export async function exportHistory(input: ExportInput, deps: ExportDeps, format: ExportFormat = 'csv'): Promise<ExportOutcome> {
  const kind = EXPORT_FORMATS[format];
  try {
    const fileName = exportFileName(input.formatShortName, deps.today(), format);
    const table = historyTable(input.rows, input.templateFields, input.texts);
    if (deps.browser) {
      deps.download(fileName, await kind.contents(table, input.extraTables), kind.mime);
    } else {
      const path = await deps.savePath({ defaultPath: fileName, filters: [kind.filter] });
      if (path === null) return 'cancelled';
      const contents = await kind.contents(table, input.extraTables);
      if (typeof contents === 'string') await deps.writeTextFile(path, contents);
      else await deps.writeBytesFile(path, contents);
    }
    deps.notify.success(savedNotice(input.rows.length, format));
    return 'saved';
  } catch (error) {
    console.error('[exportHistory] failed:', error);
    deps.notify.error(SAVE_FAILED);
    return 'failed';
  }
}
