// Saving the history as a CSV file. In the window the shell's save dialog asks for the path and
// the host writes the file; in the browser there is no save dialog, so the same bytes are offered
// as a download under the same file name.
import type { Copy, TemplateField } from '../../scan-engine';
import { csvFileName, csvText, savedNotice, SAVE_FAILED, type CsvTexts } from './csvExport';

export interface ExportDeps {
  // True in the browser (no native dialog): the file is downloaded instead.
  browser: boolean;
  // The save dialog; null when cancelled.
  savePath(opts: { defaultPath: string; filters: { name: string; extensions: string[] }[] }): Promise<string | null>;
  writeTextFile(path: string, contents: string): Promise<void>;
  download(fileName: string, contents: string): void;
  notify: { success(text: string): void; error(text: string): void };
  today(): Date;
}

export interface ExportInput {
  rows: readonly Copy[];
  templateFields: readonly TemplateField[] | null;
  formatShortName: string | null;
  texts: CsvTexts;
}

export type ExportOutcome = 'saved' | 'cancelled' | 'failed';

export async function exportHistory(input: ExportInput, deps: ExportDeps): Promise<ExportOutcome> {
  try {
    const fileName = csvFileName(input.formatShortName, deps.today());
    if (deps.browser) {
      deps.download(fileName, csvText(input.rows, input.templateFields, input.texts));
    } else {
      const path = await deps.savePath({ defaultPath: fileName, filters: [{ name: 'CSV', extensions: ['csv'] }] });
      if (path === null) return 'cancelled';
      await deps.writeTextFile(path, csvText(input.rows, input.templateFields, input.texts));
    }
    deps.notify.success(savedNotice(input.rows.length));
    return 'saved';
  } catch {
    deps.notify.error(SAVE_FAILED);
    return 'failed';
  }
}
