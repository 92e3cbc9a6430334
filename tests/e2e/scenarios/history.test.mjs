// Results of a day's scanning, as an operator looks at them: a batch is scanned through the
// console (clean sheets that upload, a flagged one left for review, a file that is no PDF), then
// the scan history is searched, filtered and exported (a download in the browser), and the file is
// read back cell by cell; then an uploaded group is opened from the rail, an uploaded sheet's full
// and masked PDFs are viewed, its IDs corrected and the sheet removed.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import ExcelJS from 'exceljs';
import { ROOT, startStack } from '../lib/stack.mjs';
import { eventually, notice, openConsole, signIn } from '../lib/flows.mjs';

const SESSION = 'd0000000-0000-4000-8000-000000000001';

const work = mkdtempSync(join(tmpdir(), 'lumora-history-e2e-'));
const watch = join(work, 'watch');
const output = join(work, 'output');
let stack;
let page;
let expected; // the synthesizer's values of the clean sheets, by dropped file name

// The dropped names: a comma in one of them must come back quoted in the file.
const CLEAN = ['hall A, sheet 1.pdf', 'sheet 2.pdf', 'sheet 3.pdf'];

function synthesize(dir, args) {
  const r = spawnSync(join(ROOT, 'build/lumora-synth'), ['--out', dir, ...args], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  return dir;
}

// Written elsewhere, then renamed in, as a scanner finishes a file.
function drop(source, name) {
  const tmp = join(work, `.${name}.part`);
  copyFileSync(source, tmp);
  renameSync(tmp, join(watch, name));
}

// RFC 4180 records of a CSV text (quoted cells may hold commas, quotes and line breaks).
function parseCsv(text) {
  const rows = [[]];
  let cell = '';
  let quoted = false;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (quoted) {
      if (c === '"' && text[i + 1] === '"') (cell += '"'), i++;
      else if (c === '"') quoted = false;
      else cell += c;
    } else if (c === '"') quoted = true;
    else if (c === ',') rows.at(-1).push(cell), (cell = '');
    else if (c === '\r' && text[i + 1] === '\n') rows.at(-1).push(cell), (cell = ''), rows.push([]), i++;
    else cell += c;
  }
  rows.at(-1).push(cell);
  return rows;
}

// Clicks Export CSV and answers the downloaded file's name and text.
async function exportCsv() {
  const [download] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: 'Export CSV' }).click()]);
  const path = join(work, download.suggestedFilename());
  await download.saveAs(path);
  return { name: download.suggestedFilename(), text: readFileSync(path, 'utf8') };
}

// Clicks Export Excel and answers the downloaded workbook's name and first sheet, read by exceljs
// as a spreadsheet program would open the file.
async function exportXlsx() {
  const [download] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: 'Export Excel' }).click()]);
  const path = join(work, download.suggestedFilename());
  await download.saveAs(path);
  const workbook = new ExcelJS.Workbook();
  await workbook.xlsx.readFile(path);
  return { name: download.suggestedFilename(), sheet: workbook.worksheets[0], bytes: readFileSync(path) };
}

const historyRows = () => page.locator('.history-table tr[data-stem]');
const chip = (label) => page.locator('.history-chips button').filter({ hasText: label });

before(async () => {
  mkdirSync(watch, { recursive: true });
  mkdirSync(output, { recursive: true });
  const clean = synthesize(join(work, 'clean'), ['--seed', '3', '--count', '3']);
  synthesize(join(work, 'flagged'), ['--seed', '4', '--count', '1', '--vary-marking']);
  const values = JSON.parse(readFileSync(join(clean, 'expected.json'), 'utf8'));
  expected = Object.fromEntries(CLEAN.map((name, i) => [name, values[i].values]));
  stack = await startStack({ seedDir: clean });
  // Folders set and the loop not pausing on a copy that needs review: the whole batch goes through.
  stack.writeStore('scan-folders.json', { input_folder: watch, output_folder: output, pause_on_review: false });
});
after(async () => {
  await stack?.stop();
  rmSync(work, { recursive: true, force: true });
});

describe('scan history and uploaded results', { concurrency: false }, () => {
  test('a batch is scanned: three sheets upload, one waits for review, one is rejected', async () => {
    page = await stack.open();
    await page.setViewportSize({ width: 1500, height: 900 });
    await signIn(page);
    await openConsole(page);
    await page.getByRole('button', { name: 'Start scanning' }).click();
    await page.getByTestId('console-state').getByText('Scanning').waitFor();

    const sheets = readdirSync(join(work, 'clean')).filter((f) => f.endsWith('.pdf')).sort();
    CLEAN.forEach((name, i) => drop(join(work, 'clean', sheets[i]), name));
    drop(join(work, 'flagged', 'sheet-0001.pdf'), 'smudged.pdf');
    writeFileSync(join(watch, 'junk.pdf'), 'this is not a PDF');

    // Every copy uploaded, in review or rejected, as the stand-in and the rail see it.
    await eventually(() => assert.equal(stack.server.app.state.sheets.length, 3), 120000);
    await page.locator('.rail-card').filter({ hasText: 'Your uploads' }).getByText('3 sheets').waitFor({ timeout: 30000 });
    const pending = page.locator('.rail-card').filter({ hasText: 'Uncategorized' });
    await pending.getByText('1 to review').waitFor({ timeout: 30000 });
    await pending.getByText('1 rejected').waitFor();
  });

  test('the history: search, filter, order, then the export read back cell by cell', async () => {
    await page.getByRole('button', { name: 'Full history →' }).click();
    await page.getByRole('heading', { name: 'Scan history' }).waitFor();
    await page.getByText('Showing 5 of 5 copies').waitFor();
    for (const [label, count] of [['All', 5], ['Uploaded', 3], ['Needs review', 1], ['Rejected', 1], ['Upload failed', 0]]) {
      assert.equal(await chip(label).locator('.history-chip-count').innerText(), String(count), label);
    }
    await page.mouse.move(5, 5);
    await page.locator('.history-thumb img').first().waitFor(); // page-1 thumbnails load as rows come into view
    await stack.screenshot('history');

    // A roll number finds its copy; a part of the file names finds the three clean sheets.
    const search = page.getByPlaceholder('Search file or ID');
    await search.fill(expected['sheet 2.pdf'].roll);
    await page.getByText('Showing 1 of 1 copy').waitFor();
    assert.match(await historyRows().first().innerText(), /Uploaded/);
    await search.fill('SHEET');
    await page.getByText('Showing 3 of 3 copies').waitFor();
    await chip('Needs review').click();
    await page.getByText('No copies match this search or filter.').waitFor();
    assert.equal(await page.getByRole('button', { name: 'Export CSV' }).isDisabled(), true);
    await search.fill('');
    await page.getByText('Showing 1 of 1 copy').waitFor();
    assert.match(await historyRows().first().innerText(), /smudged\.pdf|Needs review/);
    await chip('All').click();
    await page.getByRole('button', { name: 'Newest first' }).click();
    await page.getByRole('button', { name: 'Oldest first' }).waitFor();

    // The whole history, oldest first, as a file.
    const { name, text } = await exportCsv();
    await notice(page, 'Saved 5 copies to CSV');
    assert.match(name, /^scan-history-SEM-END-\d{4}-\d{2}-\d{2}\.csv$/);
    assert.equal(text.charCodeAt(0), 0xfeff, 'byte order mark');
    assert.ok(!text.endsWith('\r\n') && !/[^\r]\n/.test(text.slice(1)), 'rows end in CR LF, none after the last');
    const [header, ...rows] = parseCsv(text.slice(1));
    assert.deepEqual([header[0], header[1], ...header.slice(-3)], ['Time', 'File', 'Alignment %', 'Status', 'What happened']);
    assert.equal(header.length, 8, header.join('|'));
    assert.equal(rows.length, 5);
    for (const row of rows) {
      assert.equal(row.length, header.length, row.join('|'));
      assert.match(row[0], /^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}$/);
      for (const cell of row) assert.doesNotMatch(cell, /^[=+\-@\t\r]/);
    }
    assert.ok(rows.every((row, i) => i === 0 || row[0] >= rows[i - 1][0]), 'oldest first');
    const byFile = Object.fromEntries(rows.map((row) => [row[1], Object.fromEntries(header.map((h, i) => [h, row[i]]))]));
    assert.deepEqual(Object.keys(byFile).sort(), [...CLEAN, 'junk.pdf', 'smudged.pdf'].sort());
    // Field columns: the template's fields in order (roll, booklet, paper), under their labels.
    const fieldHeaders = header.slice(2, 5);
    for (const file of CLEAN) {
      const cells = byFile[file];
      assert.deepEqual(fieldHeaders.map((h) => cells[h]), [expected[file].roll, expected[file].booklet, expected[file].paper], file);
      assert.equal(cells.Status, 'Uploaded');
      assert.match(cells['Alignment %'], /^\d{2,3}$/);
    }
    assert.equal(byFile['smudged.pdf'].Status, 'Needs review');
    assert.notEqual(byFile['smudged.pdf']['What happened'], '');
    assert.equal(byFile['junk.pdf'].Status, 'Rejected');
    assert.equal(byFile['junk.pdf']['Alignment %'], '');
    assert.deepEqual(fieldHeaders.map((h) => byFile['junk.pdf'][h]), ['', '', '']);

    // With a search active, only the matching copies are written.
    await search.fill('sheet');
    await page.getByText('Showing 3 of 3 copies').waitFor();
    const searched = await exportCsv();
    await notice(page, 'Saved 3 copies to CSV');
    assert.deepEqual(parseCsv(searched.text.slice(1)).slice(1).map((row) => row[1]).sort(), [...CLEAN].sort());
    await page.getByRole('button', { name: '← Scanning console' }).click();
  });

  test('the history as an Excel workbook: ID cells are text and keep their leading zeros', async () => {
    await page.getByRole('button', { name: 'Full history →' }).click();
    await page.getByText('Showing 5 of 5 copies').waitFor();
    const { name, sheet, bytes } = await exportXlsx();
    await notice(page, 'Saved 5 copies to Excel');
    assert.match(name, /^scan-history-SEM-END-\d{4}-\d{2}-\d{2}\.xlsx$/);
    assert.equal(bytes.subarray(0, 2).toString('latin1'), 'PK', 'a zip archive');
    const header = sheet.getRow(1).values.slice(1);
    assert.deepEqual([header[0], header[1], ...header.slice(-3)], ['Time', 'File', 'Alignment %', 'Status', 'What happened']);
    assert.equal(sheet.rowCount, 6);
    const fieldColumns = [3, 4, 5]; // roll, booklet, paper
    const byFile = {};
    for (let r = 2; r <= sheet.rowCount; r++) byFile[sheet.getRow(r).getCell(2).value] = sheet.getRow(r);
    assert.deepEqual(Object.keys(byFile).sort(), [...CLEAN, 'junk.pdf', 'smudged.pdf'].sort());
    let leadingZeros = 0;
    for (const file of CLEAN) {
      const row = byFile[file];
      const want = [expected[file].roll, expected[file].booklet, expected[file].paper];
      for (const [i, col] of fieldColumns.entries()) {
        const cell = row.getCell(col);
        assert.equal(cell.type, ExcelJS.ValueType.String, `${file} column ${col} is text`);
        assert.equal(cell.value, want[i], `${file} column ${col}`);
        assert.equal(cell.numFmt, '@', `${file} column ${col} formatted as text`);
        if (want[i].startsWith('0')) leadingZeros += 1;
      }
      assert.equal(row.getCell(6).type, ExcelJS.ValueType.Number, 'alignment is a number');
      assert.equal(row.getCell(7).value, 'Uploaded');
    }
    // The synthesizer's seed gives "sheet 3.pdf" the paper 029499: the zero must survive.
    assert.ok(leadingZeros >= 1, 'the batch holds an ID with a leading zero');
    assert.equal(byFile['junk.pdf'].getCell(7).value, 'Rejected');
    assert.deepEqual(fieldColumns.map((col) => byFile['junk.pdf'].getCell(col).value), [null, null, null]);
    await page.getByRole('button', { name: '← Scanning console' }).click();
  });

  test('the rail: a group\'s sheet viewed in full and masked, its IDs corrected, then removed', async () => {
    const file = 'sheet 2.pdf';
    const paper = expected[file].paper;
    const sheet = () => stack.server.app.state.sheets.find((s) => s.parsed_fields.paper === paper);
    await page.locator('.rail-card').filter({ hasText: paper }).click();
    const table = page.locator('.group-table');
    await table.getByRole('heading', { name: paper }).waitFor();
    await table.getByText(/^1 sheet uploaded · /).waitFor();
    const row = table.locator('tbody tr.ant-table-row').first();
    await row.getByText(expected[file].roll).waitFor();
    await page.mouse.move(5, 5);
    await stack.screenshot('history-rail');

    for (const [button, title] of [['Full', 'Full copy'], ['Masked', 'Masked copy']]) {
      await row.getByRole('button', { name: button, exact: true }).click();
      const dialog = page.getByRole('dialog').filter({ hasText: title });
      await dialog.getByText(/^\d+ pages?$/).waitFor({ timeout: 20000 });
      assert.match(await dialog.locator('.ant-modal-title').innerText(), new RegExp(`^${title} · .+\\.pdf$`));
      await dialog.locator('canvas').first().waitFor();
      await dialog.getByRole('button', { name: 'Zoom in' }).click();
      await dialog.getByText('117%').waitFor();
      if (button === 'Masked') await stack.screenshot('history-masked-copy');
      await page.keyboard.press('Escape');
      await dialog.waitFor({ state: 'hidden' });
    }

    // A roll number corrected: the stand-in keeps the new value and the table shows it.
    const corrected = expected[file].roll.replace(/^./, (d) => String((Number(d) + 1) % 10));
    await row.getByRole('button', { name: 'Edit IDs' }).click();
    const edit = page.getByRole('dialog', { name: "Edit the uploaded copy's IDs" });
    await edit.getByText('keeps its pages; only the values saved for it change.').waitFor();
    const roll = edit.getByRole('textbox').first();
    assert.equal(await roll.inputValue(), expected[file].roll);
    await roll.fill(corrected);
    await edit.getByRole('button', { name: 'Save' }).click();
    await edit.waitFor({ state: 'hidden' });
    await eventually(() => assert.equal(sheet().parsed_fields.roll, corrected));
    await row.getByText(corrected).waitFor();

    // Removed: gone from the stand-in, the table and the rail's groups.
    await row.getByRole('button', { name: 'Delete' }).click();
    const confirm = page.getByRole('dialog').filter({ hasText: 'Remove this uploaded copy?' });
    await confirm.getByText('is taken out of evaluation.').waitFor();
    await confirm.getByRole('button', { name: 'Remove' }).click();
    await eventually(() => assert.equal(sheet(), undefined));
    await table.getByText(corrected).waitFor({ state: 'detached' });
    await page.locator('.rail-card').filter({ hasText: paper }).waitFor({ state: 'detached' });
    assert.equal(stack.server.app.state.sheets.length, 2);
    assert.ok(stack.server.app.state.sheets.every((s) => s.scanning_window_format === SESSION));
  });
});
