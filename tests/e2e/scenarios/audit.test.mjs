// The audit of accepted sheets, end to end: a batch of synthesized sheets read by the station with
// "Audit 1 in 20" set, offline so that they wait in the queue; one sheet drawn for audit gets a
// wrong reading written into its record before it uploads (a misread the machine did not see);
// online, every copy uploads as usual; then the audit view is worked with the keyboard, typing
// what each sheet shows. The wrong reading is found, confirmed as a machine error, corrected on the
// stand-in, and the session's figure shows the sheets audited, the error and the 95 % upper bound.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, renameSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { ARTIFACTS, ROOT, startStack } from '../lib/stack.mjs';
import { eventually, noticesGone, openConsole, signIn } from '../lib/flows.mjs';

const LUMORA = join(ROOT, 'build/lumora');
const SYNTH = join(ROOT, 'build/lumora-synth');
// Sheets of the batch (fewer for a quick run, as the uploads drain does).
const SHEETS = Number(process.env.LUMORA_E2E_AUDIT_SHEETS || 200);
const EVERY = 20;
const ready = existsSync(LUMORA) && existsSync(SYNTH);

let stack;
let page;
let work;
let watch;
let out;
let expected; // file name → true values

function invoke(command, args) {
  const r = spawnSync(LUMORA, ['invoke', command, JSON.stringify(args)], { encoding: 'utf8', maxBuffer: 64 << 20 });
  assert.equal(r.status, 0, r.stderr);
  return JSON.parse(r.stdout);
}
// Host commands in one `lumora invoke --lines` process; answers in order.
function invokeLines(lines) {
  const input = lines.map((l) => JSON.stringify(l)).join('\n') + '\n';
  const r = spawnSync(LUMORA, ['invoke', '--lines'], { input, encoding: 'utf8', maxBuffer: 256 << 20 });
  return r.stdout.trim().split('\n').filter((l) => l.startsWith('{"ok"') || l.startsWith('{"error"')).map((l) => JSON.parse(l));
}
// The items of a stage of the output folder: {stem, path}.
function items(stage) {
  const root = join(out, stage);
  const found = [];
  const walk = (dir, depth) => {
    if (!existsSync(dir)) return;
    for (const name of readdirSync(dir)) {
      const path = join(dir, name);
      if (depth < 2) walk(path, depth + 1);
      else if (existsSync(join(path, `${name}.bkl`))) found.push({ stem: name, path: join(path, `${name}.bkl`) });
    }
  };
  walk(root, 0);
  return found;
}
// The completed record of a dropped file.
function completedRecordOf(fileName) {
  const item = items('completed').find((f) => f.stem.startsWith(fileName.replace('.pdf', '_')));
  return JSON.parse(invoke('read_json', { path: item.path }));
}
// Every record of a stage: {stem, path, record}, read in one host process.
function records(stage) {
  const found = items(stage);
  const answers = invokeLines(found.map((f) => ({ command: 'read_json', args: { path: f.path } })));
  return found.map((f, i) => ({ ...f, record: JSON.parse(answers[i].ok) }));
}

async function setOnline(online) {
  await page.evaluate((on) => {
    Object.defineProperty(navigator, 'onLine', { configurable: true, get: () => on });
    window.dispatchEvent(new Event(on ? 'online' : 'offline'));
  }, online);
}

// Drops synthesized sheets into the watch folder under their own names (renamed in, as a scanner
// finishes a file).
// `prefix` names a further round of the same sheets.
function dropAll(dir, prefix = '') {
  for (const name of readdirSync(dir).filter((f) => f.endsWith('.pdf'))) {
    copyFileSync(join(dir, name), join(work, `.${prefix}${name}.part`));
    renameSync(join(work, `.${prefix}${name}.part`), join(watch, `${prefix}${name}`));
  }
}
// The synthesized sheet a dropped file is a copy of.
const sheetOf = (fileName) => fileName.replace(/^r\d+-/, '');
const fileOfStem = (stem) => stem.replace(/_\d{4}-\d{2}-\d{2}T[\d_-]+Z$/, '') + '.pdf';

// The exact one-sided 95 % upper bound, by bisection on the binomial distribution (independent of
// the station's own computation).
function upperBound(errors, n) {
  const cdf = (p) => {
    let term = (1 - p) ** n;
    let sum = term;
    for (let x = 1; x <= errors; x++) {
      term *= ((n - x + 1) / x) * (p / (1 - p));
      sum += term;
    }
    return sum;
  };
  let lo = 0;
  let hi = 1;
  for (let i = 0; i < 60; i++) {
    const mid = (lo + hi) / 2;
    if (cdf(mid) > 0.05) lo = mid;
    else hi = mid;
  }
  return lo;
}
const percentText = (rate) => `${(rate * 100 < 10 ? (rate * 100).toFixed(2) : (rate * 100).toFixed(1))} %`;

describe('audit of accepted sheets', { skip: !ready && 'needs build/lumora and build/lumora-synth', concurrency: false }, () => {
  let wrong; // the corrupted copy: {stem, fileName, truth, misread}
  let drawn; // stems drawn for audit
  let total; // sheets read

  before(async () => {
    work = mkdtempSync(join(tmpdir(), 'lumora-audit-e2e-'));
    watch = join(work, 'watch');
    out = join(work, 'out');
    mkdirSync(watch);
    mkdirSync(out);
    const sheets = join(work, 'sheets');
    const made = spawnSync(SYNTH, ['--out', sheets, '--seed', '34', '--count', String(SHEETS)], { encoding: 'utf8' });
    assert.equal(made.status, 0, made.stderr);
    expected = Object.fromEntries(JSON.parse(readFileSync(join(sheets, 'expected.json'), 'utf8')).map((e) => [e.file, e.values]));
    stack = await startStack({ seedDir: sheets });
    stack.writeStore('scan-folders.json', { input_folder: watch, output_folder: out, pause_on_review: false });
    page = await stack.open();
    await signIn(page, { timeout: 60000 });
    await openConsole(page);
    stack.sheetsDir = sheets;
  });
  after(async () => {
    await stack?.stop();
    if (work) rmSync(work, { recursive: true, force: true });
  });

  test(`${SHEETS} sheets read offline with "Audit 1 in ${EVERY}": about 1 in ${EVERY} drawn, by a draw kept in each record`, async () => {
    const strip = page.getByTestId('session-audit');
    await strip.waitFor();
    // antd's select opens from its box (the combobox input under it takes no click).
    await strip.locator('.ant-select').filter({ has: page.getByRole('combobox', { name: 'Audit 1 in N accepted sheets' }) }).click();
    await page.locator(`.ant-select-item-option[title="Audit 1 in ${EVERY}"]`).click();
    await eventually(() => assert.equal(stack.readStore('scan-folders.json').audit_sessions?.[Object.keys(stack.readStore('scan-folders.json').audit_sessions)[0]]?.every, EVERY));
    await setOnline(false);
    dropAll(stack.sheetsDir);
    await page.getByRole('button', { name: 'Start scanning' }).click();
    const started = Date.now();
    await eventually(() => assert.equal(items('queue').length, SHEETS), 20 * 60000);
    console.log(`e2e audit: ${SHEETS} sheets read and queued in ${Date.now() - started} ms`);
    let queued = records('queue');
    // A short batch may draw none (0 in 40 at 1 in 20 happens one time in eight): the same sheets
    // again under other names, until one is drawn.
    for (let round = 1; round <= 6 && !queued.some((q) => q.record.audit_state === 'waiting'); round++) {
      dropAll(stack.sheetsDir, `r${round}-`);
      await eventually(() => assert.equal(items('queue').length, SHEETS * (round + 1)), 20 * 60000);
      queued = records('queue');
    }
    total = queued.length;
    const seed = stack.readStore('scan-folders.json').audit_sessions;
    for (const { record } of queued) {
      assert.equal(record.audit_every, String(EVERY));
      assert.equal(record.audit_seed, Object.values(seed)[0].seed);
      assert.match(record.audit_draw, /^[0-9a-f]{13}$/);
      // The draw as anyone can make it again from the record: HMAC-SHA-256 of its key under its seed.
      const again = spawnSync('node', ['-e', `const c=require('crypto');process.stdout.write(c.createHmac('sha256',Buffer.from(process.argv[1],'hex')).update(process.argv[2]).digest('hex').slice(0,13))`, record.audit_seed, record.audit_key], { encoding: 'utf8' }).stdout;
      assert.equal(record.audit_draw, again);
      assert.equal(record.audit_state === 'waiting', parseInt(record.audit_draw, 16) / 2 ** 52 < 1 / EVERY);
    }
    drawn = queued.filter((q) => q.record.audit_state === 'waiting');
    const spread = 3 * Math.sqrt(total * (1 / EVERY) * (1 - 1 / EVERY));
    console.log(`e2e audit: ${drawn.length} of ${total} drawn (expected ${total / EVERY} ± ${spread.toFixed(1)} at 3 sd)`);
    assert.ok(drawn.length >= 1, 'at least one sheet drawn');
    assert.ok(Math.abs(drawn.length - total / EVERY) <= Math.max(spread, 3));
    // The pipeline counts the audits waiting like review.
    await page.locator('[data-stage="audit"]').filter({ hasText: String(drawn.length) }).first().waitFor();
  });

  test('a wrong reading written into one drawn record before upload; every copy uploads, the drawn ones too', async () => {
    const target = drawn[0];
    const fileName = fileOfStem(target.stem);
    const roll = target.record.result.fields.find((f) => f.field_id === 'roll');
    const truth = expected[sheetOf(fileName)].roll;
    assert.equal(roll.value, truth, 'the machine read this sheet right; the test makes it wrong');
    const misread = truth.slice(0, -1) + String((Number(truth.at(-1)) + 3) % 10);
    roll.value = misread;
    roll.computed_value = misread;
    invoke('write_json', { path: target.path, json: JSON.stringify(target.record) });
    wrong = { stem: target.stem, fileName, truth, misread };

    await setOnline(true);
    await eventually(() => assert.equal(items('completed').length, total), 20 * 60000);
    const sheets = stack.server.app.state.sheets;
    assert.equal(sheets.length, total);
    // By the uuid the server gave the sheet: sheets read ahead together can share a scanned_at.
    const { sheet_uuid: sheetUuid } = completedRecordOf(fileName);
    const registered = sheets.find((s) => s.uuid === sheetUuid);
    assert.equal(registered.parsed_fields.roll, misread, 'the misreading went to the server');
    // The drawn copies kept every stage of their upload.
    for (const { record } of records('completed').filter((r) => r.record.audit_state === 'waiting')) {
      assert.ok(record.masked_copy_uuid && record.full_copy_uuid && record.sheet_uuid);
    }
  });

  test('the audit view, worked with the keyboard: agreements recorded, the misreading shown side by side and corrected on the stand-in', async () => {
    const strip = page.getByTestId('session-audit');
    await strip.getByRole('button', { name: /Audit now/ }).click();
    const drawer = page.locator('.audit-drawer');
    let shotKeying = false;
    const audited = new Set();
    for (let i = 0; i < drawn.length; i++) {
      const form = drawer.getByRole('form', { name: 'Audit' });
      await form.waitFor({ timeout: 20000 }).catch(async (error) => {
        await stack.screenshot('audit-view-stuck');
        throw new Error(`audit ${i + 1} of ${drawn.length}: ${error.message}; drawer: ${await drawer.innerText().catch(() => '(none)')}`);
      });
      // The drawer moves on once the last audit is recorded: wait for a sheet not audited yet.
      const fileName = await eventually(async () => {
        const title = await drawer.locator('.issues-drawer-title').innerText();
        const name = title.match(/\S+\.pdf/)?.[0];
        assert.ok(name && expected[sheetOf(name)], `a drawn sheet in the title: ${title}`);
        assert.ok(!audited.has(name), `${name} is audited already`);
        return name;
      }, 20000);
      audited.add(fileName);
      // Nothing of the reading is on the screen before comparing.
      const values = expected[sheetOf(fileName)];
      const record = completedRecordOf(fileName);
      for (const field of record.result.fields) assert.equal(await drawer.getByText(field.value, { exact: true }).count(), 0);
      await form.locator('canvas').first().waitFor();
      const inputs = form.locator('input');
      await inputs.first().waitFor();
      assert.equal(await inputs.first().evaluate((el) => el === document.activeElement), true, 'the first field has the focus');
      for (const field of record.result.fields) {
        await page.keyboard.type(values[field.field_id]);
        if (!shotKeying && field === record.result.fields[0]) {
          await page.waitForTimeout(300);
          await stack.screenshot('audit-view-keying');
          shotKeying = true;
        }
        await page.keyboard.press('Enter');
      }
      if (fileName === wrong.fileName) {
        const comparison = drawer.getByRole('region', { name: 'Audit comparison' }).or(drawer.locator('[aria-label="Audit comparison"]'));
        await comparison.first().waitFor();
        assert.equal(await drawer.getByTestId('audit-reading').first().getAttribute('aria-label'), wrong.misread);
        assert.equal(await drawer.getByTestId('audit-typed').first().getAttribute('aria-label'), wrong.truth);
        await drawer.getByText('Column 10', { exact: true }).waitFor();
        await page.waitForTimeout(300);
        await stack.screenshot('audit-view-disagreement');
        await page.keyboard.press('Alt+KeyM');
      }
      await eventually(async () => {
        const rec = completedRecordOf(fileName);
        assert.notEqual(rec.audit_state, 'waiting');
      }, 20000);
    }
    await drawer.waitFor({ state: 'hidden', timeout: 20000 });

    const done = records('completed').filter((r) => r.record.audit_state);
    const corrupted = done.find((r) => r.stem === wrong.stem).record;
    assert.equal(corrupted.audit_state, 'machine_error');
    assert.equal(corrupted.audit_correction, 'sent');
    assert.deepEqual(JSON.parse(corrupted.audit_corrected), { roll: wrong.truth });
    assert.deepEqual(done.filter((r) => r.stem !== wrong.stem).map((r) => r.record.audit_state), drawn.slice(1).map(() => 'agreed'));
    const sheet = stack.server.app.state.sheets.find((s) => s.uuid === corrupted.sheet_uuid);
    assert.equal(sheet.parsed_fields.roll, wrong.truth, 'corrected on the stand-in');
  });

  test('the figure: sheets audited, one machine error and the exact upper bound, on the console and in the history', async () => {
    const strip = page.getByTestId('session-audit');
    const n = drawn.length;
    const bound = upperBound(1, n);
    await strip.getByTestId('audit-audited').filter({ hasText: `${n} sheet${n === 1 ? '' : 's'} audited` }).waitFor();
    assert.equal(await strip.getByTestId('audit-errors').innerText(), '1 machine error');
    assert.equal(await strip.getByTestId('audit-bound').innerText(), `Error rate at most ${percentText(bound)} (95 % upper bound)`);
    // One error in a few dozen sheets allows far more than the 1 % the cell sets: the alert says so.
    await strip.getByRole('alert').filter({ hasText: 'Above the 1.00 % the cell allows' }).waitFor();
    console.log(`e2e audit: ${n} sheets audited, 1 machine error, upper bound ${percentText(bound)}`);
    // No audit waiting any more: the pipeline's stage of them is gone.
    assert.equal(await page.locator('[data-stage="audit"]').count(), 0);
    await noticesGone(page);
    await strip.scrollIntoViewIfNeeded();
    await stack.screenshot('audit-session-panel');
    await strip.screenshot({ path: join(ARTIFACTS, 'audit-session-figure.png') });
    await page.getByRole('button', { name: 'Full history →' }).click();
    await page.getByRole('heading', { name: 'Scan history' }).waitFor();
    const figure = page.getByRole('region', { name: 'Audit figure' }).or(page.locator('[aria-label="Audit figure"]'));
    await figure.first().waitFor();
    assert.match(await figure.first().innerText(), new RegExp(`Sheets audited\\s+${n}[\\s\\S]*Machine errors\\s+1`));
    await stack.screenshot('audit-history-figure');
  });
});
