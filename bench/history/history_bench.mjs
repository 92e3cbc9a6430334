// Scan history benchmark, in headless Chromium against `build/lumora serve` and the stand-in, on a
// station whose output folder holds N copies of the exam session (uploaded, in review, rejected):
//  1. opening the history until its first 50 rows are laid out, and each keystroke of a search
//     until the matching rows are laid out, at 2 000 and at 20 000 copies. Baseline: sorting the
//     20 000 copies once by their scanning time in the same page. Goals: first rows ≤ 200 ms, a
//     keystroke ≤ 50 ms, and the time not growing with the copies beyond the rows shown.
//  2. Export CSV of the 20 000 copies: from the click on Export CSV to the file written, against
//     write_text_file of the same bytes through the same bridge. Goal: ≤ 2 ×. `lumora serve` is
//     browser mode, where the export has no save dialog to wait for (the save is answered at once)
//     and the file comes as a download: it is written when the browser has saved the download.
//
//   LUMORA_E2E_SERVER_PORT=8811 node bench/history/history_bench.mjs [--runs 5] [--copies 2000,20000]
//
// Needs build/lumora (with the UI built against the same stand-in port) and build/lumora-synth.
import { spawnSync } from 'node:child_process';
import { linkSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { ROOT, startStack } from '../../tests/e2e/lib/stack.mjs';
import { openConsole, signIn } from '../../tests/e2e/lib/flows.mjs';

const args = process.argv.slice(2);
const option = (name, fallback) => (args.includes(name) ? args[args.indexOf(name) + 1] : fallback);
const RUNS = Number(option('--runs', 5));
const SIZES = option('--copies', '2000,20000').split(',').map(Number);
const SESSION = 'd0000000-0000-4000-8000-000000000001';
const SEARCH = '4711'; // typed one key at a time; part of some roll numbers

const work = mkdtempSync(join(tmpdir(), 'lumora-history-bench-'));
const sheet = join(work, 'sheet');
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (x) => `${x.toFixed(1)} ms`.padStart(10);

const synth = spawnSync(join(ROOT, 'build/lumora-synth'), ['--out', sheet, '--seed', '21', '--dpi', '100'], { encoding: 'utf8' });
if (synth.status !== 0) throw new Error(synth.stderr);

// A seeded random sequence, so every run files the same copies.
function random(seed) {
  let s = seed;
  return () => ((s = (s * 1103515245 + 12345) % 2147483648) / 2147483648);
}
const digits = (next, n) => Array.from({ length: n }, () => Math.floor(next() * 10)).join('');

// Runs host commands in one `lumora invoke --lines` process; answers their results in order.
function invoke(lines) {
  const input = `${lines.map((l) => JSON.stringify(l)).join('\n')}\n`;
  const run = spawnSync(join(ROOT, 'build/lumora'), ['invoke', '--lines'], { input, encoding: 'utf8', maxBuffer: 256 << 20 });
  const answers = run.stdout.trim().split('\n').filter((l) => l.startsWith('{"ok"') || l.startsWith('{"error"')).map((l) => JSON.parse(l));
  const failed = answers.find((a) => 'error' in a);
  if (failed || answers.length !== lines.length) throw new Error(`lumora invoke: ${failed?.error ?? `${answers.length} answers to ${lines.length} commands`}`);
  return answers.map((a) => a.ok);
}

// Files `count` copies as the station does (finalize_scan; the uploaded ones then moved to
// completed), one every 20 s over the days before today: 90 % uploaded, 7 % in review (a column
// left empty), 3 % rejected. Each copy's PDF is a hard link of one small sheet, which finalize_scan
// renames into the item folder.
function fileCopies(output, count) {
  const next = random(count);
  const papers = Array.from({ length: 12 }, () => digits(next, 6));
  const start = Date.now() - 86400000 - count * 20000;
  const inbox = join(work, `inbox-${count}`);
  mkdirSync(inbox);
  mkdirSync(output);
  const finalize = [];
  const uploaded = [];
  for (let i = 0; i < count; i++) {
    const scannedAt = new Date(start + i * 20000).toISOString();
    const roll = digits(next, 10);
    const r = next();
    const stage = r < 0.9 ? 'completed' : r < 0.97 ? 'pending' : 'rejected';
    const value = (id, v) => ({ field_id: id, value: v, computed_value: v, confidence: 1, flagged: false, columns: [], reader: 'selfreg' });
    const booklet = stage === 'pending' ? `${digits(next, 4)}_${digits(next, 3)}` : digits(next, 8);
    const result = stage === 'rejected' ? null : {
      alignment_confidence: 0.9 + next() / 10,
      fiducials: [],
      fields: [value('roll', roll), { ...value('booklet', booklet), flagged: stage === 'pending' }, value('paper', papers[Math.floor(next() * papers.length)])],
      blank_status: null,
    };
    const record = {
      scanning_window_format: SESSION, scanned_at: scannedAt, scanned_by: 'demo', result,
      mask_config: { pages_to_mask: 1, total_sheets: null, b_copy: null }, page_count_mismatch: false, duplicate_count: 0,
      ...(stage === 'rejected' ? { reject_reason: 'unreadable', reject_detail: 'This PDF could not be read' } : {}),
    };
    const pdfPath = join(inbox, `roll-${i}.pdf`);
    linkSync(join(sheet, 'sheet-0001.pdf'), pdfPath);
    if (stage === 'completed') uploaded.push(i);
    finalize.push({ command: 'finalize_scan', args: {
      pdfPath, outputFolder: output, decision: stage === 'completed' ? 'queue' : stage, resultJson: JSON.stringify(record),
      windowShortName: 'DEC26', formatShortName: 'SEM-END', scannedAt,
    } });
  }
  const filed = invoke(finalize);
  invoke(uploaded.map((i) => ({ command: 'move_queue_item_to_completed', args: {
    outputFolder: output, stem: filed[i].dest_dir.split('/').at(-1), windowShortName: 'DEC26', formatShortName: 'SEM-END',
  } })));
}

// In the page: resolves with the time from `start()` until `done()` holds, checked on every DOM
// change and laid out before the clock is read. (Each step of the search below changes the count
// of matching copies, so the footer always changes.)
function definePageTools() {
  window.timeUntil = (start, done) =>
    new Promise((resolve, reject) => {
      let t0 = 0;
      const check = () => {
        if (!done()) return false;
        void document.body.offsetHeight; // layout included
        seen.disconnect();
        clearTimeout(timer);
        resolve(performance.now() - t0);
        return true;
      };
      const seen = new MutationObserver(check);
      const timer = setTimeout(() => {
        seen.disconnect();
        reject(new Error('the page did not follow within 5 s'));
      }, 5000);
      seen.observe(document.body, { childList: true, subtree: true, characterData: true });
      t0 = performance.now();
      start();
      check();
    });
  window.footer = () => document.querySelector('.history-footer span')?.textContent ?? '';
  window.rowCount = () => document.querySelectorAll('.history-table tr[data-stem]').length;
}

// One station of `count` copies: the history's first rows and keystrokes; with `exportTo`, the export.
async function measure(count, exportTo) {
  const output = join(work, `output-${count}`);
  const filing = Date.now();
  fileCopies(output, count);
  const fileMs = Date.now() - filing;
  const stack = await startStack({ seedDir: sheet });
  try {
    stack.writeStore('scan-folders.json', { input_folder: work, output_folder: output, pause_on_review: true });
    await stack.context?.close();
    stack.context = await stack.browser.newContext({ viewport: { width: 1500, height: 900 }, acceptDownloads: true });
    const page = (stack.page = await stack.context.newPage());
    page.on('pageerror', (e) => console.error(`[page error] ${e.message}`));
    await page.goto(stack.host.url);
    await signIn(page);
    await openConsole(page, { timeout: 30000 });
    await page.evaluate(definePageTools);
    // The engine has listed every copy when the history says so.
    await page.getByRole('button', { name: 'Full history →' }).click();
    const listing = Date.now();
    await page.getByText(`Showing 50 of ${count} copies`).waitFor({ timeout: 30000 }).catch(async (e) => {
      await page.screenshot({ path: join(ROOT, 'artifacts/history-bench-debug.png') });
      throw e;
    });
    const listMs = Date.now() - listing;


    // Opening the history from the console, until the first 50 rows are laid out.
    const open = [];
    for (let i = 0; i < RUNS; i++) {
      await page.getByRole('button', { name: '← Scanning console' }).click();
      await page.getByRole('button', { name: 'Full history →' }).waitFor();
      await page.waitForTimeout(300);
      open.push(await page.evaluate(() => window.timeUntil(
        () => [...document.querySelectorAll('button')].find((b) => b.textContent === 'Full history →').click(),
        () => window.rowCount() === 50,
      )));
    }

    // Each keystroke of the search (typed, then erased), until the rows and footer follow.
    const keys = [];
    for (let i = 0; i < RUNS; i++) {
      keys.push(...(await page.evaluate(async (text) => {
        const input = document.querySelector('.history-search input');
        const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
        const times = [];
        const type = async (value) => {
          const before = window.footer();
          const stemBefore = document.querySelector('.history-table tr[data-stem]')?.dataset.stem;
          times.push(await window.timeUntil(
            () => {
              setValue.call(input, value);
              input.dispatchEvent(new Event('input', { bubbles: true }));
            },
            () => input.value === value && (window.footer() !== before || document.querySelector('.history-table tr[data-stem]')?.dataset.stem !== stemBefore ),
          ));
          await new Promise((r) => setTimeout(r, 50));
        };
        for (let n = 1; n <= text.length; n++) await type(text.slice(0, n));
        for (let n = text.length - 1; n >= 0; n--) await type(text.slice(0, n));
        return times;
      }, SEARCH)));
    }

    // The baseline: the copies, as the history holds them, sorted once by scanning time.
    const sort = [];
    for (let i = 0; i < RUNS; i++) {
      sort.push(await page.evaluate((n) => {
        const copies = Array.from({ length: n }, (_, k) => ({
          stem: `roll-${k}`, scannedAt: new Date(Date.UTC(2026, 11, 1) + ((k * 7919) % n) * 20000).toISOString(), status: 'uploaded',
          result: { fields: [{ field_id: 'roll', value: String(k) }] },
        }));
        const t0 = performance.now();
        copies.sort((a, b) => (a.scannedAt < b.scannedAt ? 1 : a.scannedAt > b.scannedAt ? -1 : 0));
        return performance.now() - t0;
      }, 20000));
    }

    let exported = null;
    if (exportTo) exported = await measureExport(page, count, exportTo);
    return { count, fileMs, listMs, open: median(open), key: median(keys), keyMax: Math.max(...keys), sort: median(sort), exported };
  } finally {
    await stack.stop();
  }
}

// Export CSV as browser mode saves it (a download), against write_text_file of the file's bytes,
// taken in turns so that the host's other work (the engine's listings, previews) falls on both
// alike. Both are timed here, from the benchmark's request to the file complete on disk, so the
// page round trip falls on both too.
async function measureExport(page, count, path) {
  const exportOnce = async () => {
    rmSync(path, { force: true });
    const t0 = performance.now();
    const [download] = await Promise.all([
      page.waitForEvent('download'),
      page.evaluate(() => [...document.querySelectorAll('button')].find((b) => b.textContent === 'Export CSV').click()),
    ]);
    if (await download.failure()) throw new Error(`the export's download failed: ${await download.failure()}`);
    const took = performance.now() - t0; // failure() resolves once the browser has written the file
    await download.saveAs(path);
    await page.getByText(`Saved ${count} copies to CSV`).first().waitFor();
    return took;
  };
  // The bytes wait in the page (handed over once, untimed), so only the call itself is timed.
  const writeOnce = async () => {
    const t0 = performance.now();
    await page.evaluate(async (target) => {
      const body = JSON.stringify({ id: 900000 + Math.floor(Math.random() * 1000), kind: 'command', name: 'write_text_file', args: { path: target, contents: window.exported } });
      const token = sessionStorage.getItem('lumora.bridgeToken');
      const answer = await (await fetch('/__bridge/call', { method: 'POST', headers: { 'Content-Type': 'application/json', 'X-Lumora-Token': token }, body })).text();
      if (!answer.includes('"ok"')) throw new Error(answer);
    }, path);
    return performance.now() - t0;
  };

  await exportOnce(); // warm-up; its file is the bytes of the baseline
  const contents = readFileSync(path, 'utf8');
  const bytes = statSync(path).size;
  const rows = contents.split('\r\n').length - 1;
  await page.evaluate((text) => { window.exported = text; }, contents);
  const exports = [];
  const writes = [];
  for (let i = 0; i < RUNS; i++) {
    exports.push(await exportOnce());
    if (statSync(path).size !== bytes) throw new Error('the export wrote other bytes');
    rmSync(path, { force: true });
    writes.push(await writeOnce());
    if (statSync(path).size !== bytes) throw new Error('the baseline wrote other bytes');
  }
  return { rows, bytes, export: median(exports), write: median(writes) };
}

try {
  const results = [];
  for (const count of SIZES) results.push(await measure(count, count === Math.max(...SIZES) ? join(work, 'history.csv') : null));
  const big = results.at(-1);
  console.log(`history bench: medians of ${RUNS} runs; baseline = sorting 20000 copies once by time in the page: ${ms(big.sort).trim()}`);
  console.log('  copies   listed by the engine   first 50 rows (≤ 200 ms)   ratio   keystroke (≤ 50 ms, max)   ratio');
  for (const r of results) {
    console.log(`  ${String(r.count).padStart(6)}   ${ms(r.listMs)} (filed ${(r.fileMs / 1000).toFixed(1)} s)   ${ms(r.open)}   ${(r.open / big.sort).toFixed(2).padStart(5)}   ${ms(r.key)} (${ms(r.keyMax).trim()})   ${(r.key / big.sort).toFixed(2).padStart(5)}`);
  }
  if (results.length > 1) {
    const small = results[0];
    console.log(`  growth ${small.count} → ${big.count} copies: first rows ×${(big.open / small.open).toFixed(2)}, keystroke ×${(big.key / small.key).toFixed(2)}`);
  }
  const e = big.exported;
  if (e) {
    console.log(`export bench: ${e.rows} rows, ${(e.bytes / 1e6).toFixed(2)} MB`);
    console.log(`  baseline write_text_file of the same bytes   ${ms(e.write)}`);
    console.log(`  Export CSV (no dialog) → file written        ${ms(e.export)}   ratio ${(e.export / e.write).toFixed(2)} (goal ≤ 2.00)`);
  }
} finally {
  rmSync(work, { recursive: true, force: true });
}
