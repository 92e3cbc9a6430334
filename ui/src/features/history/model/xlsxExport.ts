// An export table as an Excel workbook (.xlsx) written by exceljs: one sheet, a bold header row
// that stays in view, and cells typed by their column: `id` and `text` cells are text (number
// format "@"), so a spreadsheet keeps 056743 as it was read; `number` cells are numbers. Text
// cells are never formulas, whatever character they begin with.
import type { ExportTable } from './exportTable';

// Excel's sheet names: at most 31 characters, none of : \ / ? * [ ].
export function sheetName(name: string): string {
  return name.replace(/[:\\/?*[\]]/g, ' ').trim().slice(0, 31) || 'Sheet1';
}

export const xlsxFromTable = (table: ExportTable): Promise<Uint8Array> => xlsxFromTables([table]);

// One sheet per table, in order (the history first; the audit's figure and sheets after it).
export async function xlsxFromTables(tables: readonly ExportTable[]): Promise<Uint8Array> {
  // Loaded on the first export only: the library is large and most sessions never export.
  const { Workbook } = await loadExcelJs();
  const workbook = new Workbook();
  workbook.creator = 'Lumora Desktop';
  for (const table of tables) addSheet(workbook, table);
  const buffer = await workbook.xlsx.writeBuffer();
  return new Uint8Array(buffer as ArrayBuffer);
}

type ExcelWorkbook = InstanceType<ExcelJsModule['Workbook']>;

function addSheet(workbook: ExcelWorkbook, table: ExportTable) {
  const sheet = workbook.addWorksheet(sheetName(table.sheetName), { views: [{ state: 'frozen', ySplit: 1 }] });
  sheet.columns = table.columns.map((column) => ({
    header: column.header,
    width: column.width ?? Math.max(12, column.header.length + 2),
    style: column.kind === 'number' ? {} : { numFmt: '@' },
  }));
  sheet.getRow(1).font = { bold: true };
  for (const values of table.rows) {
    const row = sheet.addRow(values.map((value, i) => cellValue(value, table.columns[i]?.kind ?? 'text')));
    row.eachCell((cell, col) => {
      if (table.columns[col - 1]?.kind !== 'number') cell.numFmt = '@';
    });
  }
}

function cellValue(value: string | number | null, kind: string): string | number | null {
  if (value === null || value === '') return null;
  if (kind === 'number') return typeof value === 'number' && Number.isFinite(value) ? value : null;
  return String(value);
}

type ExcelJsModule = typeof import('exceljs');

async function loadExcelJs(): Promise<ExcelJsModule> {
  const loaded = (await import('exceljs')) as ExcelJsModule & { default?: ExcelJsModule };
  // The browser build is a UMD bundle: its exports arrive as the module's default.
  return loaded.Workbook ? loaded : (loaded.default as ExcelJsModule);
}
