// Uploads under faults: queued copies in a real output folder go up from the console in Chromium to
// the stand-in while it misbehaves (error statuses, a stalled or dropped PUT, refusals in each body
// form, an expired address, an answer lost after the work was done, the station killed during each
// stage). For each case: where the copy ends, what its record says, that no finished file went up
// twice, and that the bytes the stand-in holds are the files on disk. Then a drain of 200 copies
// with faults on a fifth of the requests.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { ROOT, startStack } from '../lib/stack.mjs';
import { eventually, openConsole, signIn } from '../lib/flows.mjs';

const LUMORA = join(ROOT, 'build/lumora');
const SYNTH = join(ROOT, 'build/lumora-synth');
const SESSION = 'd0000000-0000-4000-8000-000000000001';
const SHEETS = '/v1/digital_evaluation/scanned_answer_sheet/';
const UPLOAD = '/v1/core/upload_file/';
const STORAGE = '/storage/*';
const DRAIN_MS = 30000;
// Copies of the drain under random faults (fewer for a quick look on a busy machine).
const DRAIN_COPIES = Number(process.env.LUMORA_E2E_DRAIN_COPIES || 200);
const STALL_MS = 120000;

const ready = existsSync(LUMORA) && existsSync(SYNTH);
let stack;
let page;
let work;
let out;
let copies = 0;

// Runs host commands in one `lumora invoke --lines` process.
function invoke(lines) {
  const input = lines.map((l) => JSON.stringify(l)).join('\n') + '\n';
  const run = spawnSync(LUMORA, ['invoke', '--lines'], { input, encoding: 'utf8', maxBuffer: 64 << 20 });
  return run.stdout.trim().split('\n').filter((l) => l.startsWith('{"ok"') || l.startsWith('{"error"')).map((l) => JSON.parse(l));
}

const recordText = (roll, scannedAt) => JSON.stringify({
  scanning_window_format: SESSION,
  scanned_at: scannedAt,
  scanned_by: 'demo',
  result: {
    alignment_confidence: 0.97,
    fiducials: [],
    fields: [{ field_id: 'roll_number', value: roll, computed_value: roll, confidence: 1, flagged: false, columns: [], reader: 'selfreg' }],
    blank_status: null,
  },
  mask_config: { pages_to_mask: 1, total_sheets: null, b_copy: null },
  page_count_mismatch: false,
  duplicate_count: 0,
});

// Files `count` copies of the synthesized sheets into the queue; answers their stems.
function queueCopies(count) {
  const inbox = mkdtempSync(join(work, 'in-'));
  const sheets = readdirSync(join(work, 'sheets')).filter((f) => f.endsWith('.pdf')).sort();
  const lines = [];
  for (let i = 0; i < count; i++) {
    const n = ++copies;
    const pdf = join(inbox, `copy-${n}.pdf`);
    copyFileSync(join(work, 'sheets', sheets[n % sheets.length]), pdf);
    const scannedAt = new Date(Date.UTC(2026, 11, 15, 4, 0, 0, n)).toISOString();
    lines.push({
      command: 'finalize_scan',
      args: { pdfPath: pdf, outputFolder: out, decision: 'queue', resultJson: recordText(String(100000 + n), scannedAt),
        windowShortName: 'DEC26', formatShortName: 'SEM-END', scannedAt },
    });
  }
  return invoke(lines).map((a) => {
    assert.ok(a.ok, a.error);
    return a.ok.dest_dir.split('/').at(-1);
  });
}

const itemDir = (stage, stem) => join(out, stage, 'DEC26', 'SEM-END', stem);
const stageOf = (stem) => ['queue', 'pending', 'completed', 'rejected'].filter((s) => existsSync(itemDir(s, stem)));
function recordOf(stem) {
  const [stage] = stageOf(stem);
  const [answer] = invoke([{ command: 'read_json', args: { path: join(itemDir(stage, stem), `${stem}.bkl`) } }]);
  return { stage, ...JSON.parse(answer.ok) };
}
const sha = (path) => createHash('sha256').update(readFileSync(path)).digest('hex');
const uploads = () => stack.server.app.state;
const storedFile = (uuid) => uploads().files.get(uuid);
const fault = (f) => stack.server.app.faults.add(f);

// restart: the host process and the window; 'page': the window alone (the host goes on).
async function openStation(restart = false) {
  page = restart === 'page' ? await stack.open() : restart ? await stack.restart() : await stack.open();
  await page.clock.install();
  if (!restart) {
    // The first load of a fresh station can be slow on a busy runner.
    await signIn(page, { timeout: 60000 });
  }
  else await page.waitForURL(/\/home$/, { timeout: 20000 });
  // The console's engine drains the queue on opening and every 30 s.
  await openConsole(page);
}

// Moves the page's clock to the next 30-second drain. Not more often than every 3 s of real time:
// the stall timer of a PUT in flight runs on the same clock.
let lastDrain = 0;
async function drainNow(force = true) {
  if (!force && Date.now() - lastDrain < 3000) return;
  lastDrain = Date.now();
  await page.clock.fastForward(DRAIN_MS);
}

// Waits for the copy's record to satisfy `check`, with a drain now and then.
async function settle(stem, check, timeoutMs = 90000) {
  return eventually(async () => {
    const record = recordOf(stem);
    if (!check(record)) {
      await drainNow(false);
      throw new Error(`${stem}: ${JSON.stringify({ stage: record.stage, error: record.error, attempts: record.upload_attempts })}`);
    }
    return record;
  }, timeoutMs);
}

// Every file of a completed copy is stored under one uuid, the one its record names, and holds the
// bytes on disk. Stored once, unless the station was killed during a PUT: that PUT may have ended
// after the kill, and the copy then went again to the same address (so, still one file).
function assertStoredOnce(stem, record, { killed = false } = {}) {
  const full = storedFile(record.full_copy_uuid);
  const masked = storedFile(record.masked_copy_uuid);
  if (!killed) {
    assert.equal(full.stores, 1, `${stem}: full copy stored`);
    assert.equal(masked.stores, 1, `${stem}: masked copy stored`);
  }
  const names = [...uploads().files.values()].filter((f) => f.uploaded && f.meta.file_name.startsWith(`${stem}`)).map((f) => f.meta.file_name);
  assert.deepEqual(names.sort(), [`${stem}.pdf`, `${stem}_masked.pdf`], `${stem}: files stored`);
  assert.equal(full.sha256, sha(join(itemDir('completed', stem), `${stem}.pdf`)), `${stem}: full copy bytes`);
  assert.ok(masked.bytes?.subarray(0, 5).toString() === '%PDF-', `${stem}: masked copy is a PDF`);
  assert.match(full.disposition, new RegExp(`^inline; filename="${stem}.pdf"`));
}
// Sheets registered for the booklet of a copy (its full copy's file name is the copy's own).
const registrations = (record) => {
  const name = storedFile(record.full_copy_uuid)?.meta.file_name;
  return uploads().sheets.filter((s) => storedFile(s.full_copy)?.meta.file_name === name && s.scanned_at === record.scanned_at).length;
};
const onceText = (n) => (n === 1 ? 'registered once' : `registered ${n}×`);

const matrix = [];

describe('uploads under faults', { skip: !ready && 'needs build/lumora and build/lumora-synth', concurrency: false }, () => {
  before(async () => {
    work = mkdtempSync(join(tmpdir(), 'lumora-uploads-'));
    out = join(work, 'out');
    mkdirSync(out);
    execFileSync(SYNTH, ['--out', join(work, 'sheets'), '--seed', '18', '--count', '4']);
    stack = await startStack();
    stack.writeStore('scan-folders.json', { input_folder: null, output_folder: out, pause_on_review: true });
    await openStation();
  });
  after(async () => {
    await stack?.stop();
    if (work) rmSync(work, { recursive: true, force: true });
    if (matrix.length) console.log(`e2e uploads: fault matrix\n${matrix.map((r) => `  ${r}`).join('\n')}`);
  });

  // A failure first (recorded in the queued copy), then completed once the fault is gone.
  const failures = [
    ['500 on the upload address', [{ path: UPLOAD, status: 500 }], 'upload-file request returned no data'],
    ['500 on the storage PUT', [{ path: STORAGE, method: 'PUT', status: 500 }], 'presigned PUT failed with status 500'],
    ['500 on the registration', [{ path: SHEETS, status: 500 }], 'scanned-answer-sheet request returned no data'],
    // Chromium sends an idempotent PUT again on a connection that was reset, once: drop it on both.
    ['connection dropped during the PUT', [{ path: STORAGE, method: 'PUT', dropAfterBytes: 4096, times: 3 }], 'presigned PUT failed'],
    ['connection dropped at the registration', [{ path: SHEETS, drop: true }], null],
    ['expired storage address', 'expired', 'presigned PUT failed with status 403'],
    ['answer lost after the registration', [{ path: SHEETS, lostAnswer: true }], null],
    ['PUT stalled', [{ path: STORAGE, method: 'PUT', stall: true }], 'presigned PUT stalled'],
  ];
  for (const [name, faults, error] of failures) {
    test(name, async () => {
      if (faults === 'expired') stack.server.app.state.settings.uploadUrlLifeMs = 0;
      else faults.forEach(fault);
      const [stem] = queueCopies(1);
      if (name === 'PUT stalled') {
        await drainNow();
        await eventually(() => assert.ok(stack.server.app.faults.injected.some((i) => i.fault.stall)), 15000);
        await page.clock.fastForward(STALL_MS);
      }
      // `error` is written before `upload_attempts`: wait for both.
      const failed = await settle(stem, (r) => r.stage === 'queue' && Boolean(r.error) && r.upload_attempts !== undefined);
      if (error) assert.equal(failed.error, error);
      assert.equal(failed.upload_attempts, '1');
      stack.server.app.faults.clear();
      delete stack.server.app.state.settings.uploadUrlLifeMs;
      const done = await settle(stem, (r) => r.stage === 'completed');
      assertStoredOnce(stem, done);
      const twice = registrations(done);
      assert.equal(twice, 1, `${stem}: registrations`);
      matrix.push(`${name}: queue, failed "${failed.error}", attempts ${failed.upload_attempts} → completed, ${onceText(twice)}`);
    });
  }

  const refusals = [
    ['text', 'Roll number 100000 is not enrolled in this exam.', 'Roll number 100000 is not enrolled in this exam.'],
    ['object', { roll_number: ['Unknown roll number'], non_field_errors: ['Check the IDs'] }, 'roll_number: Unknown roll number; Check the IDs'],
    ['list', ['Sheet already registered', { booklet: ['Required'] }], 'Sheet already registered; booklet: Required'],
  ];
  for (const [form, body, words] of refusals) {
    test(`409 with a ${form}: back to review with the server's words`, async () => {
      fault({ path: SHEETS, status: 409, error: body });
      const [stem] = queueCopies(1);
      const record = await settle(stem, (r) => r.stage === 'pending');
      assert.equal(record.server_rejection, words);
      assert.equal(record.upload_attempts, undefined);
      assert.ok(storedFile(record.full_copy_uuid).stores === 1 && storedFile(record.masked_copy_uuid).stores === 1);
      matrix.push(`409 (${form}): pending, server_rejection "${record.server_rejection}", no attempt counted`);
    });
  }

  // The station killed while a stage runs (its request held by the stand-in), then started again.
  const kills = [
    ['the masked copy PUT', { path: STORAGE, method: 'PUT', delayMs: 5000 }],
    ['the full copy PUT', { path: STORAGE, method: 'PUT', delayMs: 5000, skip: 1 }],
    ['the registration', { path: SHEETS, delayMs: 5000 }],
  ];
  for (const [stage, held] of kills) {
    test(`station killed during ${stage}`, async () => {
      stack.server.app.faults.clear();
      fault(held);
      const [stem] = queueCopies(1);
      await drainNow();
      await eventually(() => assert.ok(stack.server.app.faults.injected.some((i) => i.fault.delayMs === held.delayMs)), 20000);
      const before = recordOf(stem);
      await openStation(true);
      const done = await settle(stem, (r) => r.stage === 'completed', 120000);
      assertStoredOnce(stem, done, { killed: true });
      if (before.masked_copy_uuid) assert.equal(done.masked_copy_uuid, before.masked_copy_uuid, 'the masked copy was not sent again');
      const twice = registrations(done);
      assert.equal(twice, 1, `${stem}: registrations`);
      matrix.push(`killed during ${stage}: completed after restart, attempts ${done.upload_attempts ?? 0}, ${onceText(twice)}`);
    });
  }

  test(`${DRAIN_COPIES} queued copies with faults on a fifth of the requests and the page killed now and then: each registered once, at most 3 at a time`, async () => {
    stack.server.app.faults.clear();
    // Upload requests in flight at the stand-in: one per running job.
    const app = stack.server.app;
    const handle = app.handle;
    let inFlight = 0;
    let peak = 0;
    app.handle = async (req, res) => {
      const counted = req.method !== 'OPTIONS' && /^\/(storage\/|v1\/core\/upload_file\/|v1\/digital_evaluation\/scanned_answer_sheet\/$)/.test(req.url.split('?')[0]);
      if (!counted) return handle(req, res);
      peak = Math.max(peak, ++inFlight);
      res.once('close', () => inFlight--);
      return handle(req, res);
    };
    const stems = queueCopies(DRAIN_COPIES);
    const sheetsBefore = uploads().sheets.length;
    const filesBefore = new Set(uploads().files.keys());
    app.faults.setRandom({ rate: 0.2, seed: 18, paths: [UPLOAD, STORAGE, SHEETS],
      kinds: [{ status: 500 }, { drop: true }, { lostAnswer: true }, { delayMs: 1000 }, { status: 503 }] });
    const started = Date.now();
    // The window is closed and opened again (the host goes on) every 4 s while copies are left:
    // requests in flight then lose their answers, wherever they are.
    let kills = 0;
    let lastKill = Date.now();
    await eventually(async () => {
      const left = readdirSync(join(out, 'queue', 'DEC26', 'SEM-END')).length;
      if (left > 0) {
        if (Date.now() - lastKill > 4000 && left > 3) {
          kills += 1;
          await openStation('page');
          lastKill = Date.now();
        }
        if (inFlight === 0) await drainNow(false);
        throw new Error(`${left} still queued`);
      }
    }, 900000);
    app.handle = handle;
    const log = app.faults.injected; // kept: clear() starts a new list
    const injected = log.length;
    const lostRegistrations = log.filter((i) => i.fault.lostAnswer && i.path === SHEETS).length;
    app.faults.clear();
    const completed = new Set(readdirSync(join(out, 'completed', 'DEC26', 'SEM-END')));
    assert.deepEqual(stems.filter((s) => !completed.has(s)), []);
    // Each one registered under the sheet its record names, its files sent once.
    const records = invoke(stems.map((stem) => ({ command: 'read_json', args: { path: join(itemDir('completed', stem), `${stem}.bkl`) } })))
      .map((a) => JSON.parse(a.ok));
    const sheetIds = new Set(uploads().sheets.map((s) => s.uuid));
    assert.deepEqual(records.filter((r) => !sheetIds.has(r.sheet_uuid)).map((r) => r.scanned_at), [], 'registered');
    // Every file stored during the drain is a copy's own: none went up again under a new uuid (a PUT
    // whose answer was lost goes again to its own address, and keeps its uuid).
    const own = new Set(records.flatMap((r) => [r.full_copy_uuid, r.masked_copy_uuid]));
    const strays = [...uploads().files.entries()].filter(([uuid, f]) => !filesBefore.has(uuid) && f.uploaded && !own.has(uuid));
    assert.deepEqual(strays.map(([, f]) => f.meta.file_name), [], 'files stored under a second uuid');
    assert.ok(peak <= 3, `peak ${peak} uploads at once`);
    const counts = records.map((r) => registrations(r));
    assert.deepEqual(records.filter((r, i) => counts[i] !== 1).map((r) => r.scanned_at), [], 'copies not registered exactly once');
    assert.equal(uploads().sheets.length - sheetsBefore, DRAIN_COPIES, 'sheets registered');
    matrix.push(`drain of ${DRAIN_COPIES} with random faults and ${kills} page kills: all completed, every copy registered once, in ${((Date.now() - started) / 1000).toFixed(0)} s, peak ${peak} at once (${lostRegistrations} registration answers lost)`);
    console.log(`e2e uploads: ${injected} faults injected`);
  });
});
