import { beforeEach, describe, expect, it, vi } from 'vitest';
import ExcelJS from 'exceljs';
import type { Copy } from '../../scan-engine';
import { exportHistory, type ExportDeps } from './exportFlow';

// RFC 4180 reader: fields split by ",", records by CR LF, quoted fields may hold anything with
// doubled quotes. Each cell comes back with whether it was quoted.
function parseCsv(text: string): { value: string; quoted: boolean }[][] {
  const records: { value: string; quoted: boolean }[][] = [];
  let record: { value: string; quoted: boolean }[] = [];
  let i = 0;
  for (;;) {
    let value = '';
    let quoted = false;
    if (text[i] === '"') {
      quoted = true;
      i += 1;
      for (;;) {
        if (i >= text.length) throw new Error('unterminated quote');
        if (text[i] === '"') {
          if (text[i + 1] === '"') { value += '"'; i += 2; continue; }
          i += 1;
          break;
        }
        value += text[i++];
      }
    } else {
      while (i < text.length && text[i] !== ',' && !(text[i] === '\r' && text[i + 1] === '\n')) {
        if (text[i] === '"' || text[i] === '\n' || text[i] === '\r') throw new Error(`bare ${JSON.stringify(text[i])} at ${i}`);
        value += text[i++];
      }
    }
    record.push({ value, quoted });
    if (i >= text.length) { records.push(record); return records; }
    if (text[i] === ',') { i += 1; continue; }
    if (text[i] === '\r' && text[i + 1] === '\n') { records.push(record); record = []; i += 2; continue; }
    throw new Error(`unexpected ${JSON.stringify(text[i])} at ${i}`);
  }
}

function copy(fileName: string, values: Record<string, string>, scannedAt = '2026-12-15T09:00:00.000Z'): Copy {
  return {
    stem: fileName, dir: '/out', folder: 'queue', fileName, scanningWindowFormat: 'f', scannedAt,
    scannedBy: 'demo', pageCountMismatch: false, duplicateCount: 0, uploadAttempts: 0, status: 'uploaded', uploadPercent: 0,
    result: { alignment_confidence: 0.5, fiducials: [], fields: Object.entries(values).map(([field_id, value]) => ({ field_id, value, confidence: 1, flagged: false, columns: [] })) },
  };
}

const fields = [{ id: 'roll', columns: 6 }];
const texts = { fieldLabel: (f: { id: string }) => f.id, statusLabel: () => '=Uploaded', whatHappened: () => '-sent' };

function fakeDeps(over: Partial<ExportDeps> = {}) {
  const written: { path: string; contents: string }[] = [];
  const bytes: { path: string; contents: Uint8Array }[] = [];
  const downloads: { fileName: string; contents: string | Uint8Array; mime: string }[] = [];
  const notes: string[] = [];
  const deps: ExportDeps = {
    browser: false,
    savePath: vi.fn(async () => '/home/op/out.csv'),
    writeTextFile: async (path, contents) => void written.push({ path, contents }),
    writeBytesFile: async (path, contents) => void bytes.push({ path, contents }),
    download: (fileName, contents, mime) => void downloads.push({ fileName, contents, mime }),
    notify: { success: (t) => void notes.push(`ok: ${t}`), error: (t) => void notes.push(`error: ${t}`) },
    today: () => new Date(2026, 11, 15),
    ...over,
  };
  return { deps, written, bytes, downloads, notes };
}

const input = (rows: Copy[]) => ({ rows, templateFields: fields, formatShortName: 'Mid Term/2024', texts });

describe('history export', () => {
  // A failed save is logged for the developer; the tests read its notice instead.
  beforeEach(() => void vi.spyOn(console, 'error').mockImplementation(() => {}));

  const hostile = ['=1+2', '+7', '-5', '@sum', '\tx', '\ry', 'a,b', 'say "hi"', 'two\nlines', '=HYPERLINK("x","y")', 'plain'];

  it('writes a file that parses back cell for cell, with no formula start left unguarded', async () => {
    const { deps, written, notes } = fakeDeps();
    const rows = hostile.map((value, n) => copy(n === 0 ? '=evil,1.pdf' : `c${n}.pdf`, { roll: value }, n === 1 ? 'bad time' : undefined));
    expect(await exportHistory(input(rows), deps)).toBe('saved');
    expect(deps.savePath).toHaveBeenCalledWith({ defaultPath: 'scan-history-Mid-Term-2024-2026-12-15.csv', filters: [{ name: 'CSV', extensions: ['csv'] }] });
    expect(written).toHaveLength(1);
    const text = written[0].contents;
    expect(text.charCodeAt(0)).toBe(0xfeff);
    expect(text.endsWith('\r\n')).toBe(false);
    const records = parseCsv(text.slice(1));
    expect(records).toHaveLength(rows.length + 1);
    for (const record of records) {
      expect(record).toHaveLength(6);
      for (const cell of record) expect(/^[=+\-@\t\r]/.test(cell.value)).toBe(false);
    }
    expect(records.slice(1).map((r) => r[2].value)).toEqual(hostile.map((v) => (/^[=+\-@\t\r]/.test(v) ? `'${v}` : v)));
    expect(records[1][1].value).toBe("'=evil,1.pdf");
    expect(records[2][0].value).toBe(''); // invalid time
    expect(records[1][3].value).toBe('50');
    expect(notes).toEqual([`ok: Saved ${rows.length} copies to CSV`]);
  });

  it.each([
    ['a cancelled dialog', { savePath: async (): Promise<string | null> => null }, 'cancelled', []],
    ['a failing dialog', { savePath: async (): Promise<string | null> => Promise.reject(new Error('no')) }, 'failed', ["error: Couldn't save the file. Pick another folder and try again."]],
    ['a read-only folder', { writeTextFile: async (): Promise<void> => Promise.reject(new Error('failed to write file: Permission denied')) }, 'failed', ["error: Couldn't save the file. Pick another folder and try again."]],
  ] as const)('%s', async (_name, over, outcome, expected) => {
    const { deps, written, notes } = fakeDeps(over);
    expect(await exportHistory(input([copy('a.pdf', { roll: '1' })]), deps)).toBe(outcome);
    expect(written).toEqual([]);
    expect(notes).toEqual(expected);
  });

  it('offers the same bytes as a download under the same name in the browser', async () => {
    const window = fakeDeps();
    const browser = fakeDeps({ browser: true });
    const rows = [copy('a.pdf', { roll: '=1' })];
    await exportHistory(input(rows), window.deps);
    await exportHistory(input(rows), browser.deps);
    expect(browser.deps.savePath).not.toHaveBeenCalled();
    expect(browser.downloads).toEqual([
      { fileName: 'scan-history-Mid-Term-2024-2026-12-15.csv', contents: window.written[0].contents, mime: 'text/csv;charset=utf-8' },
    ]);
    expect(browser.notes).toEqual(['ok: Saved 1 copy to CSV']);
  });

  // The workbook read back by exceljs, as a spreadsheet program would open it.
  async function readWorkbook(contents: Uint8Array) {
    const workbook = new ExcelJS.Workbook();
    await workbook.xlsx.load(contents.buffer.slice(contents.byteOffset, contents.byteOffset + contents.byteLength) as ArrayBuffer);
    return workbook.worksheets[0];
  }

  it('writes a workbook whose ID cells are text with their leading zeros, and no cell a formula', async () => {
    const { deps, bytes, written, notes } = fakeDeps({ savePath: vi.fn(async () => '/home/op/out.xlsx') });
    const twoFields = [{ id: 'roll', columns: 6 }, { id: 'qp', columns: 3 }];
    const rows = [copy('a.pdf', { roll: '056743', qp: '007' }), copy('b.pdf', { roll: '=1+2', qp: '' }), { ...copy('junk.pdf', {}), result: null, status: 'rejected' as const }];
    expect(await exportHistory({ ...input(rows), templateFields: twoFields }, deps, 'xlsx')).toBe('saved');
    expect(deps.savePath).toHaveBeenCalledWith({
      defaultPath: 'scan-history-Mid-Term-2024-2026-12-15.xlsx',
      filters: [{ name: 'Excel workbook', extensions: ['xlsx'] }],
    });
    expect(written).toEqual([]);
    expect(bytes.map((b) => b.path)).toEqual(['/home/op/out.xlsx']);
    expect(notes).toEqual(['ok: Saved 3 copies to Excel']);

    const sheet = await readWorkbook(bytes[0].contents);
    expect(sheet.name).toBe('Scan history');
    expect((sheet.getRow(1).values as unknown[]).slice(1)).toEqual(['Time', 'File', 'roll', 'qp', 'Alignment %', 'Status', 'What happened']);
    const roll = sheet.getCell('C2');
    expect(roll.type).toBe(ExcelJS.ValueType.String);
    expect(roll.value).toBe('056743');
    expect(roll.numFmt).toBe('@');
    expect(sheet.getCell('D2').value).toBe('007');
    // A text that looks like a formula stays a text, without the CSV's apostrophe.
    expect(sheet.getCell('C3').type).toBe(ExcelJS.ValueType.String);
    expect(sheet.getCell('C3').value).toBe('=1+2');
    expect(sheet.getCell('F2').value).toBe('=Uploaded');
    expect(sheet.getCell('E2').value).toBe(50);
    expect(sheet.getCell('E2').type).toBe(ExcelJS.ValueType.Number);
    // A copy without a result: empty fields and alignment.
    expect(sheet.getCell('B4').value).toBe('junk.pdf');
    expect([sheet.getCell('C4').value, sheet.getCell('E4').value]).toEqual([null, null]);
    expect(sheet.rowCount).toBe(4);
  });

  it('adds the audit as sheets of the workbook after the history, and leaves the CSV as it was', async () => {
    const audit = {
      sheetName: 'Audit',
      columns: [{ header: 'Sheets audited', kind: 'number' as const }, { header: 'Error rate upper bound %', kind: 'number' as const }],
      rows: [[300, 0.994]],
    };
    const rows = [copy('a.pdf', { roll: '056743' })];
    const plain = fakeDeps();
    await exportHistory(input(rows), plain.deps);
    const withAudit = fakeDeps();
    await exportHistory({ ...input(rows), extraTables: [audit] }, withAudit.deps);
    expect(withAudit.written[0].contents).toBe(plain.written[0].contents);

    const book = fakeDeps({ savePath: vi.fn(async () => '/home/op/out.xlsx') });
    await exportHistory({ ...input(rows), extraTables: [audit] }, book.deps, 'xlsx');
    const workbook = new ExcelJS.Workbook();
    await workbook.xlsx.load(book.bytes[0].contents as unknown as ArrayBuffer);
    expect(workbook.worksheets.map((w) => w.name)).toEqual(['Scan history', 'Audit']);
    const sheet = workbook.getWorksheet('Audit')!;
    expect((sheet.getRow(1).values as unknown[]).slice(1)).toEqual(['Sheets audited', 'Error rate upper bound %']);
    expect([sheet.getCell('A2').value, sheet.getCell('B2').value]).toEqual([300, 0.994]);
  });

  it('downloads the workbook in the browser, and a failing write says so', async () => {
    const browser = fakeDeps({ browser: true });
    expect(await exportHistory(input([copy('a.pdf', { roll: '000001' })]), browser.deps, 'xlsx')).toBe('saved');
    expect(browser.downloads.map((d) => [d.fileName, d.mime])).toEqual([
      ['scan-history-Mid-Term-2024-2026-12-15.xlsx', 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet'],
    ]);
    const sheet = await readWorkbook(browser.downloads[0].contents as Uint8Array);
    expect(sheet.getCell('C2').value).toBe('000001');
    expect(browser.notes).toEqual(['ok: Saved 1 copy to Excel']);

    const failing = fakeDeps({ writeBytesFile: async () => Promise.reject(new Error('failed to write file: Permission denied')) });
    expect(await exportHistory(input([copy('a.pdf', { roll: '1' })]), failing.deps, 'xlsx')).toBe('failed');
    expect(failing.notes).toEqual(["error: Couldn't save the file. Pick another folder and try again."]);
  });
});
