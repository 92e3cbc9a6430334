import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { createScanEngine, type ScanEngine } from './engine';
import { EXAM, FakeNetwork, FakeStation, fakeDeps, fakeServer, recordingUploads, TEMPLATE, decodeResult } from './testing/fakeStation';
import type { EngineDeps } from './deps';
import type { DecodeResult, ExamSession, FolderEntry } from './types';

const flush = () => vi.advanceTimersByTimeAsync(0);

interface Setup {
  station: FakeStation;
  engine: ScanEngine;
  network: FakeNetwork;
  uploads: ReturnType<typeof recordingUploads>;
}

async function setup(
  opts: {
    settings?: Record<string, unknown>;
    exam?: ExamSession | null;
    user?: string;
    unlocked?: boolean;
    online?: boolean;
    deps?: Partial<EngineDeps>;
    duplicates?: number;
    prepare?: (station: FakeStation) => void;
  } = {},
): Promise<Setup> {
  const station = new FakeStation(() => Date.now());
  opts.prepare?.(station);
  station.store.set('scan-folders.json', opts.settings ?? { input_folder: '/in', output_folder: '~/out', pause_on_review: true });
  const network = new FakeNetwork(opts.online ?? true);
  const uploads = recordingUploads(opts.duplicates ?? 0);
  const engine = createScanEngine(fakeDeps(station, { network, uploads, ...opts.deps }), {
    examSession: opts.exam === undefined ? EXAM : opts.exam,
    userName: opts.user ?? 'demo',
    unlocked: opts.unlocked ?? true,
  });
  await engine.open();
  await flush();
  return { station, engine, network, uploads };
}

let engines: ScanEngine[] = [];
beforeEach(() => {
  vi.useFakeTimers({ now: Date.parse('2026-12-15T09:00:00.000Z') });
  engines = [];
});
afterEach(() => {
  for (const e of engines) e.close();
  vi.useRealTimers();
});
const tracked = async (...args: Parameters<typeof setup>) => {
  const s = await setup(...args);
  engines.push(s.engine);
  return s;
};

const stagesOf = (station: FakeStation) => Object.fromEntries([...station.items.values()].map((i) => [i.stem.replace(/_2026.*$/, ''), i.stage]));

describe('audit draw', () => {
  const SEED = 'ab'.repeat(32);
  const settings = (every: number, seed = SEED) => ({
    input_folder: '/in', output_folder: '~/out', pause_on_review: false, audit_sessions: { [EXAM.uuid]: { every, seed } },
  });

  test('a queued sheet carries its draw, one drawn is marked waiting, and its upload starts all the same', async () => {
    const { station, engine, uploads } = await tracked({ settings: settings(1) });
    station.drop('a.pdf');
    station.drop('flagged-b.pdf');
    engine.start();
    await vi.advanceTimersByTimeAsync(100);
    const a = [...station.items.values()].find((i) => i.stem.startsWith('a_'))!;
    const b = [...station.items.values()].find((i) => i.stem.startsWith('flagged-b_'))!;
    expect(a.record).toMatchObject({
      audit_every: '1', audit_seed: SEED, audit_key: `a.pdf|${a.record.scanned_at}`, audit_draw: expect.stringMatching(/^[0-9a-f]{13}$/), audit_state: 'waiting',
    });
    // A sheet sent to review is not in the sample: it goes past a person anyway.
    expect(Object.keys(b.record).filter((k) => k.startsWith('audit_'))).toEqual([]);
    expect(uploads.uploaded).toEqual([expect.stringContaining('/queue/DEC26/SEM-END/a_')]);
    expect(engine.getSnapshot().copies.find((c) => c.stem === a.stem)?.audit).toEqual({ state: 'waiting' });
  });

  test('the draw is the one the record\'s seed and key give; off leaves no audit keys', async () => {
    const on = await tracked({ settings: settings(20) });
    for (const n of [1, 2, 3, 4, 5, 6, 7, 8]) on.station.drop(`s${n}.pdf`);
    on.engine.start();
    await vi.advanceTimersByTimeAsync(500);
    const { drawAudit } = await import('./auditDraw');
    for (const item of on.station.items.values()) {
      const again = drawAudit(String(item.record.audit_seed), String(item.record.audit_key), 20)!;
      expect(item.record.audit_draw).toBe(again.draw);
      expect(item.record.audit_state === 'waiting').toBe(again.audited);
    }
    const off = await tracked({ settings: settings(0) });
    off.station.drop('a.pdf');
    off.engine.start();
    await vi.advanceTimersByTimeAsync(100);
    expect(Object.keys([...off.station.items.values()][0].record).filter((k) => k.startsWith('audit_'))).toEqual([]);
  });

  test('a session without a seed gets one, saved with the station settings and kept; the setting is per exam session', async () => {
    const { station, engine } = await tracked();
    expect(engine.getSnapshot().auditEvery).toBe(50);
    station.drop('a.pdf');
    engine.start();
    await vi.advanceTimersByTimeAsync(100);
    const saved = station.store.get('scan-folders.json')!.audit_sessions as Record<string, { every: number; seed: string }>;
    expect(saved[EXAM.uuid]).toEqual({ every: 50, seed: expect.stringMatching(/^[0-9a-f]{64}$/) });
    expect([...station.items.values()][0].record.audit_seed).toBe(saved[EXAM.uuid].seed);
    engine.setAuditEvery(20);
    await flush();
    expect((station.store.get('scan-folders.json')!.audit_sessions as typeof saved)[EXAM.uuid]).toEqual({ every: 20, seed: saved[EXAM.uuid].seed });
    engine.setInputs({ examSession: { ...EXAM, uuid: 'another-session' }, userName: 'demo', unlocked: true });
    expect(engine.getSnapshot().auditEvery).toBe(50);
    engine.setInputs({ examSession: EXAM, userName: 'demo', unlocked: true });
    expect(engine.getSnapshot().auditEvery).toBe(20);
  });
});

describe('reading and filing', () => {
  test.each([
    ['clean sheet', 'a.pdf', {}, 0, 'queue'],
    ['flagged field', 'flagged-a.pdf', {}, 0, 'pending'],
    ['duplicate on the server', 'a.pdf', {}, 2, 'pending'],
    ['too few pages', 'a.pdf', { total_sheets: 3 }, 0, 'pending'],
    ['enough pages', 'a.pdf', { total_sheets: 1 }, 0, 'queue'],
    ['no total_sheets: never a mismatch', 'a.pdf', { total_sheets: null }, 0, 'queue'],
    ['junk named .pdf', 'junk.pdf', {}, 0, 'rejected'],
    ['no corner marks', 'nomarks.pdf', {}, 0, 'rejected'],
  ])('%s → %s', async (_name, file, templateChange, duplicates, stage) => {
    const exam = { ...EXAM, format_policy: { ...EXAM.format_policy, template: { ...TEMPLATE, ...templateChange } } };
    const { station, engine } = await tracked({ exam, duplicates, settings: { input_folder: '/in', output_folder: '~/out', pause_on_review: false } });
    station.drop(file);
    engine.start();
    await vi.advanceTimersByTimeAsync(100);
    expect(stagesOf(station)).toEqual({ [file.replace('.pdf', '')]: stage });
    expect(station.input.size).toBe(0);
  });

  test('the item record: keys in order, the scanning time shared with finalize_scan, the home folder expanded', async () => {
    const { station, engine } = await tracked();
    station.drop('a.pdf');
    engine.start();
    await vi.advanceTimersByTimeAsync(100);
    const finalize = station.calls.find((c) => c.command === 'finalize_scan')!.args;
    expect(finalize).toMatchObject({ pdfPath: '/in/a.pdf', outputFolder: '/home/op/out', decision: 'queue', windowShortName: 'DEC26', formatShortName: 'SEM-END' });
    const record = JSON.parse(String(finalize.resultJson));
    expect(Object.keys(record)).toEqual([
      'scanning_window_format', 'scanned_at', 'scanned_by', 'result', 'mask_config', 'page_count_mismatch', 'duplicate_count',
      // the audit draw of a queued sheet (1 in 50 by default), after the keys of the sheet itself
      'audit_every', 'audit_seed', 'audit_key', 'audit_draw', ...(record.audit_state ? ['audit_state'] : []),
    ]);
    expect(record.scanned_at).toBe(finalize.scannedAt);
    expect(record.scanned_at).toMatch(/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/);
    expect(record).toMatchObject({ scanning_window_format: EXAM.uuid, scanned_by: 'demo', mask_config: { pages_to_mask: 1, total_sheets: null, b_copy: null } });
    expect(station.calls.find((c) => c.command === 'scan_decode')!.args).toMatchObject({ pdfPath: '/in/a.pdf', blankPath: '/cache/blank_pages/' + EXAM.format_policy.uuid });
    expect(engine.getSnapshot()).toMatchObject({ lastStem: expect.stringMatching(/^a_2026/), readingFile: null });
    expect(engine.getSnapshot().session!.reads).toHaveLength(1);
  });

  test('a name already filed by another station in the same millisecond: filed under the next one, the other item untouched', async () => {
    const { station, engine } = await tracked();
    const other = { scanning_window_format: EXAM.uuid, scanned_at: '2026-12-15T09:00:00.000Z', scanned_by: 'clerk', result: null };
    station.item('a_2026-12-15T09_00_00_000Z', 'queue', other);
    station.drop('a.pdf');
    engine.start();
    await vi.advanceTimersByTimeAsync(100);
    expect(station.items.get('a_2026-12-15T09_00_00_000Z')!.record).toEqual(other);
    const mine = station.items.get('a_2026-12-15T09_00_00_001Z')!;
    expect(mine.record).toMatchObject({ scanned_at: '2026-12-15T09:00:00.001Z', scanned_by: 'demo' });
    expect(engine.getSnapshot().copies.map((c) => c.stem)).toEqual(['a_2026-12-15T09_00_00_001Z']);
    expect(engine.getSnapshot().running).toBe(true);
  });

  test('a rejected record carries the reason, the detail and the read error', async () => {
    const { station, engine } = await tracked();
    station.drop('nomarks.pdf');
    engine.start();
    await vi.advanceTimersByTimeAsync(100);
    const record = [...station.items.values()][0].record;
    expect(Object.keys(record)).toEqual(['scanning_window_format', 'scanned_at', 'scanned_by', 'result', 'mask_config', 'reject_reason', 'reject_detail', 'reject_kind', 'read_error']);
    expect(record).toMatchObject({
      result: null, reject_reason: 'template_not_matched', reject_detail: '2 of 4 corner marks found', reject_kind: 'corner_marks',
      read_error: "could not locate fiducial 'tl' (2 of 4 found)",
    });
    expect(engine.getSnapshot().copies[0]).toMatchObject({ status: 'rejected', rejectReason: 'template_not_matched', rejectKind: 'corner_marks', fileName: 'nomarks.pdf' });
  });

  test('a clean sheet starts its upload when online, and only then', async () => {
    const online = await tracked();
    online.station.drop('a.pdf');
    online.engine.start();
    await vi.advanceTimersByTimeAsync(100);
    expect(online.uploads.uploaded).toEqual([expect.stringMatching(/^\/home\/op\/out\/queue\/DEC26\/SEM-END\/a_2026/)]);

    const offline = await tracked({ online: false });
    offline.station.drop('a.pdf');
    offline.engine.start();
    await vi.advanceTimersByTimeAsync(100);
    expect(offline.uploads.uploaded).toEqual([]);
    expect(offline.engine.getSnapshot().copies.map((c) => c.status)).toEqual(['held']);
    expect(offline.uploads.drains).toBe(0);
    offline.network.set(true);
    await flush();
    expect(offline.uploads.drains).toBe(1);
    expect(offline.engine.getSnapshot().copies.map((c) => c.status)).toEqual(['queued']);
  });
});

describe('the loop', () => {
  test('an empty watch folder with a live watcher: sleeps 30 s, and a drop wakes it at once', async () => {
    const { station, engine } = await tracked();
    engine.start();
    await vi.advanceTimersByTimeAsync(100);
    const asked = station.count('next_pending_file');
    await vi.advanceTimersByTimeAsync(29000);
    expect(station.count('next_pending_file')).toBe(asked);
    station.drop('a.pdf');
    station.emit({ input: true, output: false });
    await vi.advanceTimersByTimeAsync(10);
    expect(station.count('finalize_scan')).toBe(1);
  });

  test.each([
    ['no watcher: looks every 2 s', false, 10_000, 2000],
    ['PDFs present but too new: looks every 1 s', true, 0, 1000],
  ])('%s', async (_name, live, age, every) => {
    const { station, engine } = await tracked({ prepare: (s) => (s.watchersLive = live) });
    if (age === 0) station.drop('new.pdf', { ageMs: -60_000 }); // written "in the future": never settles during the test
    engine.start();
    await vi.advanceTimersByTimeAsync(50);
    const before = station.count('next_pending_file');
    await vi.advanceTimersByTimeAsync(every * 3);
    expect(station.count('next_pending_file') - before).toBe(3);
  });

  test('a PDF still being written is read only once it has settled', async () => {
    const { station, engine } = await tracked();
    station.drop('a.pdf', { ageMs: 0 });
    engine.start();
    await vi.advanceTimersByTimeAsync(2500);
    expect(station.count('scan_extract')).toBe(0);
    await vi.advanceTimersByTimeAsync(1000);
    expect(station.count('scan_extract')).toBe(1);
  });

  test('three unreadable PDFs in a row: all rejected, then the loop stops with its own text', async () => {
    const { station, engine } = await tracked();
    for (const name of ['junk1.pdf', 'junk2.pdf', 'junk3.pdf', 'z.pdf']) station.drop(name);
    engine.start();
    await vi.advanceTimersByTimeAsync(100);
    expect(stagesOf(station)).toEqual({ junk1: 'rejected', junk2: 'rejected', junk3: 'rejected' });
    expect(station.input.has('z.pdf')).toBe(true);
    expect(engine.getSnapshot()).toMatchObject({
      running: false,
      pauseReason: 'error',
      loopState: 'error',
      error: '3 PDFs in a row could not be read, so scanning stopped. Check the scanner settings and the template, then start again.',
      stopKind: 'unreadable-pdfs',
    });
    expect([...station.items.values()].map((i) => [i.record.reject_detail, i.record.reject_kind])).toEqual(Array(3).fill(['Not a PDF file, or a damaged one', 'not_a_pdf']));
  });

  test('a good read in between restarts the count of unreadable PDFs', async () => {
    const { station, engine } = await tracked();
    for (const name of ['1-junk.pdf', '2-junk.pdf', '3-good.pdf', '4-junk.pdf', '5-junk.pdf']) station.drop(name);
    engine.start();
    await vi.advanceTimersByTimeAsync(100);
    expect(station.input.size).toBe(0);
    expect(engine.getSnapshot()).toMatchObject({ running: true, error: null });
  });

  test.each([
    ['the watch folder removed', (s: FakeStation) => (s.missingInput = true), 'failed to read input folder: No such file or directory', 'watch-folder'],
    ['a full disk on finalize', (s: FakeStation) => (s.failFinalize = 'failed to copy pdf: No space left on device'), 'failed to copy pdf: No space left on device', 'disk-full'],
    ['the output folder refused', (s: FakeStation) => (s.failFinalize = 'failed to create folder: Permission denied'), 'failed to create folder: Permission denied', 'filing'],
  ])('%s: the loop stops with the host text, says what stopped it, and the PDF stays', async (_name, fault, text, stopKind) => {
    const { station, engine } = await tracked();
    engine.start();
    await vi.advanceTimersByTimeAsync(100);
    station.drop('a.pdf');
    fault(station);
    station.emit({ input: true, output: false });
    await vi.advanceTimersByTimeAsync(100);
    expect(engine.getSnapshot()).toMatchObject({ running: false, pauseReason: 'error', error: text, stopKind, loopState: 'error' });
    expect(station.input.has('a.pdf')).toBe(true);
    expect(station.items.size).toBe(0);
  });

  test('Pause during a read: the host call finishes, nothing is filed, Resume reads the PDF again', async () => {
    const { station, engine } = await tracked();
    let release!: () => void;
    station.gate = (command) => (command === 'scan_align' ? new Promise<void>((r) => (release = r)) : undefined);
    station.drop('a.pdf');
    engine.start();
    await vi.advanceTimersByTimeAsync(100);
    expect(engine.getSnapshot().readingFile).toBe('a.pdf');
    engine.pause();
    expect(engine.getSnapshot()).toMatchObject({ running: true, pauseReason: 'manual' });
    release();
    await flush();
    expect(engine.getSnapshot()).toMatchObject({ running: false, readingFile: null, loopState: 'paused' });
    expect(station.count('scan_decode')).toBe(0);
    expect(station.input.has('a.pdf')).toBe(true);
    station.gate = null;
    engine.start();
    await vi.advanceTimersByTimeAsync(100);
    expect(station.input.size).toBe(0);
    expect(station.count('scan_extract')).toBe(2);
  });

  test('Start while the current loop is still winding down revives it: one loop, never two', async () => {
    const { station, engine } = await tracked();
    let release!: () => void;
    station.gate = (command) => (command === 'scan_extract' ? new Promise<void>((r) => (release = r)) : undefined);
    station.drop('a.pdf');
    engine.start();
    await flush();
    engine.pause();
    engine.start();
    station.gate = null;
    release();
    await vi.advanceTimersByTimeAsync(100);
    expect(station.count('finalize_scan')).toBe(1);
    expect(engine.getSnapshot()).toMatchObject({ running: true, pauseReason: null });
    const asked = station.count('next_pending_file');
    await vi.advanceTimersByTimeAsync(30_000);
    expect(station.count('next_pending_file')).toBe(asked + 1); // one sleeping loop, not two
  });

  test('a review stop: the loop halts after filing, Start clears the attention', async () => {
    const { station, engine } = await tracked();
    station.drop('flagged-a.pdf');
    station.drop('z.pdf');
    engine.start();
    await vi.advanceTimersByTimeAsync(100);
    const s = engine.getSnapshot();
    expect(s).toMatchObject({ running: false, pauseReason: 'review', loopState: 'paused-review', attentionStem: expect.stringMatching(/^flagged-a_/) });
    expect(station.input.has('z.pdf')).toBe(true);
    engine.start();
    expect(engine.getSnapshot()).toMatchObject({ attentionStem: null, pauseReason: null, running: true });
  });

  test('after the copy that stopped the loop is accepted, the state no longer says it waits for review', async () => {
    const { station, engine } = await tracked();
    station.drop('flagged-a.pdf');
    engine.start();
    await vi.advanceTimersByTimeAsync(100);
    await engine.refreshCopies();
    const copy = engine.getSnapshot().copies.find((c) => c.status === 'review')!;
    await engine.acceptCopy(copy, { roll_number: '123456' });
    expect(engine.getSnapshot()).toMatchObject({ running: false, pauseReason: 'review', loopState: 'paused-auto' });
  });

  test.each([
    ['the operator\'s Pause', (e: ScanEngine) => e.pause(), 'paused'],
    ['the lock\'s pause', (e: ScanEngine) => e.pauseForLock(), 'paused-auto'],
  ])('%s reads as %s', async (_, pause, state) => {
    const { engine } = await tracked();
    engine.start();
    await flush();
    pause(engine);
    await vi.advanceTimersByTimeAsync(100);
    expect(engine.getSnapshot().loopState).toBe(state);
  });

  test.each([
    ['by the operator', true, false],
    ['for the lock, unlocked again', true, true],
    ['for the lock, still locked', false, false],
    ['for review', true, true],
    ['on an error', true, true],
  ])('a new PDF while paused %s starts the loop: %s', async (reason, unlocked, starts) => {
    const { station, engine } = await tracked({ unlocked });
    if (reason === 'by the operator') {
      engine.start();
      await flush();
      engine.pause();
    } else if (reason.startsWith('for the lock')) {
      engine.start();
      await flush();
      engine.pauseForLock();
    } else if (reason === 'for review') {
      station.drop('flagged-a.pdf');
      engine.start();
    } else {
      for (const n of ['junk1.pdf', 'junk2.pdf', 'junk3.pdf']) station.drop(n);
      engine.start();
    }
    await vi.advanceTimersByTimeAsync(100);
    expect(engine.getSnapshot().running).toBe(false);
    await engine.countWatchFolder();
    station.drop('b.pdf');
    station.emit({ input: true, output: false });
    await vi.advanceTimersByTimeAsync(100);
    expect(engine.getSnapshot().running).toBe(starts);
    expect(station.input.has('b.pdf')).toBe(!starts);
  });

  test('the operator\'s Pause holds while PDFs keep coming, and Start reads them', async () => {
    const { station, engine } = await tracked();
    engine.start();
    await flush();
    engine.pause();
    await vi.advanceTimersByTimeAsync(100);
    await engine.countWatchFolder();
    for (const name of ['b.pdf', 'c.pdf']) {
      station.drop(name);
      station.emit({ input: true, output: false });
      await vi.advanceTimersByTimeAsync(5000); // ticks and counts on the way
    }
    expect(engine.getSnapshot()).toMatchObject({ running: false, pauseReason: 'manual', loopState: 'paused', inFolder: 2 });
    expect(station.count('scan_extract')).toBe(0);
    engine.start();
    await vi.advanceTimersByTimeAsync(100);
    expect(station.input.size).toBe(0);
    // Paused again after Start: the hold is back only with the next Pause.
    engine.pause();
    await vi.advanceTimersByTimeAsync(100);
    station.drop('d.pdf');
    station.emit({ input: true, output: false });
    await vi.advanceTimersByTimeAsync(100);
    expect(station.input.has('d.pdf')).toBe(true);
  });

  test('no template: Start stops at once', async () => {
    const exam = { ...EXAM, format_policy: { ...EXAM.format_policy, template: null } };
    const { station, engine } = await tracked({ exam });
    station.drop('a.pdf');
    engine.start();
    await flush();
    expect(engine.getSnapshot()).toMatchObject({ running: false, loopState: 'paused' });
    expect(station.count('next_pending_file')).toBe(0);
  });

  test('another exam session mid-read: the old loop leaves without filing and the engine starts afresh', async () => {
    const { station, engine } = await tracked();
    let release!: () => void;
    station.gate = (command) => (command === 'scan_decode' ? new Promise<void>((r) => (release = r)) : undefined);
    station.drop('a.pdf');
    engine.start();
    await flush();
    const other = { ...EXAM, uuid: '33333333-3333-4333-8333-333333333333' };
    engine.setInputs({ examSession: other, userName: 'demo', unlocked: true });
    expect(engine.getSnapshot()).toMatchObject({ running: false, session: null, readingFile: null, copies: [], copiesLoaded: false });
    release();
    await flush();
    expect(station.count('finalize_scan')).toBe(0);
    expect(station.input.has('a.pdf')).toBe(true);
  });
});

describe('the copy list', () => {
  const record = (over: Record<string, unknown>) => ({ scanning_window_format: EXAM.uuid, scanned_at: '2026-12-15T08:00:00.000Z', scanned_by: 'demo', result: null, ...over });

  test('lists only this exam session and this user (or no user), newest first', async () => {
    const { station, engine } = await tracked({ settings: { input_folder: '/in', output_folder: '/out' } });
    station.item('mine_1', 'queue', record({ scanned_at: '2026-12-15T08:00:01.000Z' }));
    station.item('nobody_2', 'pending', record({ scanned_by: '', scanned_at: '2026-12-15T08:00:02.000Z' }));
    station.item('other-user_3', 'queue', record({ scanned_by: 'clerk' }));
    station.item('other-exam_4', 'queue', record({ scanning_window_format: 'x' }));
    station.item('broken_5', 'queue', record({}));
    station.items.get('broken_5')!.record = undefined as never; // record text "undefined": does not parse
    await engine.refreshCopies();
    expect(engine.getSnapshot().copies.map((c) => c.stem)).toEqual(['nobody_2', 'mine_1']);
  });

  test('an item moved between the listings of one refresh is listed once, where it went', async () => {
    const { station, engine } = await tracked({ settings: { input_folder: '/in', output_folder: '/out' } });
    station.item('a_1', 'queue', record({}));
    station.item('b_2', 'pending', record({ scanned_at: '2026-12-15T08:00:01.000Z' }));
    // The upload's move to completed lands after the queue was listed and before completed was:
    // the host answers the folders' listings side by side.
    station.gate = async (command, args) => {
      if (command !== 'list_folder_items' || args.folder !== 'completed') return;
      for (let i = 0; i < 5; i++) await Promise.resolve();
      station.items.get('a_1')!.stage = 'completed';
    };
    await engine.refreshCopies(true);
    expect(engine.getSnapshot().copies.map((c) => [c.stem, c.status])).toEqual([
      ['b_2', 'review'],
      ['a_1', 'uploaded'],
    ]);
  });

  test.each([
    ['a host that tags records', true],
    ['a host without tags', false],
  ])('a refresh parses only records that changed, and forgets items that left (%s)', async (_, tags) => {
    const { station, engine } = await tracked({ settings: { input_folder: '/in', output_folder: '/out' } });
    station.recordTags = tags;
    station.item('a_1', 'queue', record({ scanned_at: '2026-12-15T08:00:01.000Z' }));
    station.item('b_2', 'queue', record({ scanned_at: '2026-12-15T08:00:02.000Z' }));
    await engine.refreshCopies();
    const [b1, a1] = engine.getSnapshot().copies;
    // Nothing changed: the views keep the very same list, and nobody is told (no render).
    const unchanged = engine.getSnapshot();
    let told = 0;
    const stop = engine.subscribe(() => told++);
    await engine.refreshCopies();
    await engine.countWatchFolder();
    expect(engine.getSnapshot()).toBe(unchanged);
    expect(told).toBe(0);
    stop();
    station.items.get('b_2')!.record.error = 'presigned PUT failed';
    await engine.refreshCopies();
    const [b2, a2] = engine.getSnapshot().copies;
    expect(a2).toBe(a1);
    expect(b2).not.toBe(b1);
    expect(b2.status).toBe('failed');
    station.items.delete('a_1');
    await engine.refreshCopies();
    expect(engine.getSnapshot().copies.map((c) => c.stem)).toEqual(['b_2']);
    // The last queue listing named the record held, so the host could leave its text out.
    const lastQueue = station.calls.filter((c) => c.command === 'list_folder_items' && c.args.folder === 'queue').at(-1)!;
    expect(Object.keys(lastQueue.args.known as object)).toEqual(tags ? ['a_1', 'b_2'] : []);
    // With the watch folder, where the host gives back a sheet an older version left half-filed.
    expect(lastQueue.args.inputFolder).toBe('/in');
  });

  test('an entry left out by the host that the engine does not hold is listed again in full', async () => {
    const { station, engine } = await tracked({ settings: { input_folder: '/in', output_folder: '/out' } });
    station.item('a_1', 'queue', record({ scanned_at: '2026-12-15T08:00:01.000Z' }));
    // Once, the host answers as if the engine held the record (say, its holdings were reset meanwhile).
    let omitOnce = true;
    const invoke = station.host.invoke;
    station.host.invoke = async <T,>(command: string, args: Record<string, unknown> = {}): Promise<T> => {
      const answer = await invoke<T>(command, args);
      if (command !== 'list_folder_items' || args.folder !== 'queue' || !omitOnce) return answer;
      omitOnce = false;
      return (answer as FolderEntry[]).map((entry) => ({ stem: entry.stem, dir: entry.dir, tag: 'x' })) as T;
    };
    const queueLists = () => station.calls.filter((c) => c.command === 'list_folder_items' && c.args.folder === 'queue').length;
    const before = queueLists();
    await engine.refreshCopies();
    expect(queueLists()).toBe(before + 2);
    expect(engine.getSnapshot().copies.map((c) => c.stem)).toEqual(['a_1']);
  });

  test('the completed folder is listed at most every 10 s, unless forced', async () => {
    const { station, engine } = await tracked({ settings: { input_folder: '/in', output_folder: '/out' } });
    const completedLists = () => station.calls.filter((c) => c.command === 'list_folder_items' && c.args.folder === 'completed').length;
    const first = completedLists();
    await engine.refreshCopies();
    expect(completedLists()).toBe(first);
    await vi.advanceTimersByTimeAsync(10_001);
    await engine.refreshCopies();
    expect(completedLists()).toBeGreaterThan(first);
    const later = completedLists();
    await engine.refreshCopies(true);
    expect(completedLists()).toBe(later + 1);
  });

  test('with both watchers live, polling falls to one count and refresh every 30 s', async () => {
    const { station } = await tracked();
    const lists = () => station.calls.filter((c) => c.command === 'list_folder_items' && c.args.folder === 'pending').length;
    const counts0 = station.count('count_input_pdfs');
    const lists0 = lists();
    await vi.advanceTimersByTimeAsync(28_000);
    expect([station.count('count_input_pdfs') - counts0, lists() - lists0]).toEqual([0, 0]);
    await vi.advanceTimersByTimeAsync(2_000);
    expect([station.count('count_input_pdfs') - counts0, lists() - lists0]).toEqual([1, 1]);
  });

  test('output watcher events: at once after a quiet gap, a burst folded into one refresh 500 ms after the last began', async () => {
    const { station } = await tracked();
    const lists = () => station.calls.filter((c) => c.command === 'list_folder_items' && c.args.folder === 'pending').length;
    await vi.advanceTimersByTimeAsync(1_000);
    const lists0 = lists();
    station.emit({ input: false, output: true }); // quiet since the opening refresh: at once
    await flush();
    expect(lists() - lists0).toBe(1);
    await vi.advanceTimersByTimeAsync(100);
    for (let i = 0; i < 5; i++) station.emit({ input: false, output: true });
    await vi.advanceTimersByTimeAsync(300);
    expect(lists() - lists0).toBe(1);
    await vi.advanceTimersByTimeAsync(100); // 500 ms after the last refresh began
    expect(lists() - lists0).toBe(2);
    await vi.advanceTimersByTimeAsync(5_000);
    expect(lists() - lists0).toBe(2);
  });

  test('a slow listing (thousands of items waiting) stretches the gap to 4 × its time', async () => {
    const { station } = await tracked();
    const lists = () => station.calls.filter((c) => c.command === 'list_folder_items' && c.args.folder === 'pending').length;
    await vi.advanceTimersByTimeAsync(1_000);
    station.gate = (command) => (command === 'list_folder_items' ? new Promise<void>((r) => setTimeout(r, 300)) : undefined);
    const lists0 = lists();
    station.emit({ input: false, output: true }); // at once; the listing takes 300 ms
    await vi.advanceTimersByTimeAsync(400);
    station.emit({ input: false, output: true });
    await vi.advanceTimersByTimeAsync(700); // 1100 ms after the first began: the gap is 1200 ms
    expect(lists() - lists0).toBe(1);
    await vi.advanceTimersByTimeAsync(100);
    expect(lists() - lists0).toBe(2);
  });

  test('without watchers, every 2 s tick counts and refreshes', async () => {
    const { station } = await tracked({ prepare: (s) => (s.watchersLive = false) });
    const counts0 = station.count('count_input_pdfs');
    await vi.advanceTimersByTimeAsync(6_000);
    expect(station.count('count_input_pdfs') - counts0).toBe(3);
  });

  test('upload events: live progress, a refresh on the final event, server counts 1.5 s after the last done', async () => {
    let onProgress!: (e: { stem: string; percent: number; status: 'uploading' | 'done' | 'failed' | 'returned'; error?: string }) => void;
    const uploads = { ...recordingUploads(), drain: async (r: { onProgress: typeof onProgress }) => void (onProgress = r.onProgress) };
    let counted = 0;
    const countsChanged = vi.fn();
    const { station, engine } = await tracked({
      settings: { input_folder: '/in', output_folder: '/out' },
      deps: { uploads, server: fakeServer({ uploadedCount: async () => ++counted, countsChanged }) },
    });
    station.item('a_1', 'queue', record({}));
    await engine.refreshCopies();
    onProgress({ stem: 'a_1', percent: 45, status: 'uploading' });
    expect(engine.getSnapshot().copies[0]).toMatchObject({ status: 'uploading', uploadPercent: 45 });
    station.items.get('a_1')!.stage = 'completed';
    onProgress({ stem: 'a_1', percent: 100, status: 'done' });
    await flush();
    expect(engine.getSnapshot().copies[0]).toMatchObject({ status: 'uploaded' });
    expect(engine.getSnapshot().uploads).toEqual({});
    const before = counted;
    await vi.advanceTimersByTimeAsync(1400);
    expect(countsChanged).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(200);
    expect(countsChanged).toHaveBeenCalledTimes(1);
    expect(counted).toBe(before + 1);
    expect(engine.getSnapshot().uploadedCount).toBe(counted);
  });

  test('the uploaded count follows a long drain and a removal on the server', async () => {
    let onProgress!: (e: { stem: string; percent: number; status: 'done' }) => void;
    const uploads = { ...recordingUploads(), drain: async (r: { onProgress: typeof onProgress }) => void (onProgress = r.onProgress) };
    let onServer = 0;
    const { engine } = await tracked({
      settings: { input_folder: '/in', output_folder: '/out' },
      deps: { uploads, server: fakeServer({ uploadedCount: async () => onServer }) },
    });
    // An upload ends every second for 10 s: the count moves while they go on.
    const seen: (number | undefined)[] = [];
    for (let i = 1; i <= 10; i++) {
      onServer = i;
      onProgress({ stem: `s${i}`, percent: 100, status: 'done' });
      await vi.advanceTimersByTimeAsync(1000);
      seen.push(engine.getSnapshot().uploadedCount);
    }
    expect(seen.slice(0, 4)).toEqual([0, 2, 2, 4]);
    await vi.advanceTimersByTimeAsync(2000);
    expect(engine.getSnapshot().uploadedCount).toBe(10);
    // One removed from the group table: asked again at once.
    onServer = 9;
    engine.serverSheetsChanged();
    await flush();
    expect(engine.getSnapshot().uploadedCount).toBe(9);
  });
});

describe('review operations', () => {
  const pendingRecord = (over: Record<string, unknown> = {}) => ({
    scanning_window_format: EXAM.uuid,
    scanned_at: '2026-12-15T08:00:00.000Z',
    scanned_by: 'demo',
    result: decodeResult(true, '12_4'),
    ...over,
  });

  test('accept with values: the result is rewritten, the refusal cleared, the item queued and uploaded', async () => {
    const { station, engine, uploads } = await tracked({ settings: { input_folder: '/in', output_folder: '/out' } });
    station.item('a_1', 'pending', pendingRecord({ server_rejection: 'roll: unknown' }));
    await engine.refreshCopies();
    const copy = engine.getSnapshot().copies[0];
    expect(copy).toMatchObject({ status: 'review', serverRejection: 'roll: unknown' });
    await engine.acceptCopy(copy, { roll: '1234' });
    const item = station.items.get('a_1')!;
    expect(item.stage).toBe('queue');
    expect((item.record.result as ReturnType<typeof decodeResult>).fields[0]).toMatchObject({ value: '1234', computed_value: '12_4' });
    expect(item.record.server_rejection).toBe('');
    expect(uploads.uploaded).toEqual(['/out/queue/DEC26/SEM-END/a_1']);
    expect(engine.getSnapshot().copies[0].status).toBe('queued');
  });

  test('an uploaded copy is held without bubbles; a value change goes to its record, whose bubbles stay', async () => {
    const { station, engine } = await tracked({ settings: { input_folder: '/in', output_folder: '/out' } });
    const whole = decodeResult(false, '1234');
    whole.fields[0].columns = [{ column: 0, selected_row: 1, bubbles: [{ row: 1, fill_ratio: 0.8, x_px: 5, y_px: 6 }] }];
    station.item('u_1', 'completed', pendingRecord({ result: whole }));
    await engine.refreshCopies(true);
    const copy = engine.getSnapshot().copies.find((c) => c.stem === 'u_1')!;
    expect(copy.trimmed).toBe(true);
    expect(copy.result!.fields[0].columns).toEqual([]);
    await engine.updateCopyValues(copy, { roll: '4321' });
    const stored = station.items.get('u_1')!.record.result as DecodeResult;
    expect(stored.fields[0].value).toBe('4321');
    expect(stored.fields[0].columns).toEqual(whole.fields[0].columns); // the trimmed copy wrote no bubbles away
  });

  test.each<[string, number | null, number, boolean]>([
    ['to IDs no uploaded copy has', 0, 0, false],
    ['to IDs two uploaded copies have', 2, 2, false],
    ['while the check cannot be made', null, 0, true],
  ])('IDs edited in review %s: the duplicate count is made again', async (_, found, count, unchecked) => {
    const uploads = { ...recordingUploads(), duplicateCheck: async () => found };
    const { station, engine } = await tracked({ settings: { input_folder: '/in', output_folder: '/out' }, deps: { uploads } });
    station.item('a_1', 'pending', pendingRecord({ duplicate_count: 1 }));
    await engine.refreshCopies();
    expect(engine.getSnapshot().copies[0].duplicateCount).toBe(1);
    await engine.updateCopyValues(engine.getSnapshot().copies[0], { roll: '9999' });
    const record = station.items.get('a_1')!.record;
    expect(record).toMatchObject({ duplicate_count: count });
    expect(Boolean(record.duplicate_unchecked)).toBe(unchecked);
    expect(engine.getSnapshot().copies[0].duplicateCount).toBe(count);
  });

  test('reject moves the item; re-read rewrites the result and keeps the folder', async () => {
    const { station, engine } = await tracked({ settings: { input_folder: '/in', output_folder: '/out' } });
    station.item('a_1', 'pending', pendingRecord());
    station.item('b_2', 'pending', pendingRecord());
    await engine.refreshCopies();
    const [a, b] = [...engine.getSnapshot().copies].sort((x, y) => x.stem.localeCompare(y.stem));
    await engine.rejectCopy(a);
    expect(station.items.get('a_1')!.stage).toBe('rejected');
    const result = await engine.rereadCopy(b);
    expect(result.fields[0].value).toBe('1234');
    expect(station.items.get('b_2')!.stage).toBe('pending');
    expect(station.calls.find((c) => c.command === 'scan_extract')!.args).toEqual({ pdfPath: '/out/pending/DEC26/SEM-END/b_2/b_2.pdf' });
  });

  // The drawer goes on once the item is moved: the copy list shows the move at once, as the next
  // listing will, and a listing that began before the move (and saw the item where it was) is not
  // taken.
  test.each([
    ['accept', { server_rejection: 'roll: unknown' }, 'queue', { status: 'queued', dir: '/out/queue/DEC26/SEM-END/a_1' }],
    ['accept, with an upload error kept from before', { error: 'HTTP 500' }, 'queue', { status: 'failed', uploadError: 'HTTP 500' }],
    ['reject', {}, 'rejected', { status: 'rejected', rejectReason: 'rejected_by_reviewer', dir: '/out/rejected/DEC26/SEM-END/a_1' }],
    ['reject, pages missing', { page_count_mismatch: true }, 'rejected', { status: 'rejected', rejectReason: 'too_few_pages' }],
  ])('%s: the list shows the move before the folders are listed again', async (action, over, stage, shown) => {
    const { station, engine } = await tracked({ settings: { input_folder: '/in', output_folder: '/out' } });
    station.item('a_1', 'pending', pendingRecord(over));
    await engine.refreshCopies();
    const copy = engine.getSnapshot().copies[0];
    // Listings answer what they saw when asked, but only once their gate is opened.
    const gate = () => {
      let open = () => {};
      const opened = new Promise<void>((r) => (open = r));
      return { open, opened };
    };
    const beforeMove = gate();
    let current = beforeMove;
    const invoke = station.host.invoke;
    station.host.invoke = async <T,>(command: string, args?: Record<string, unknown>) => {
      const mine = current.opened;
      const answer = await invoke<T>(command, args);
      if (command === 'list_folder_items') await mine;
      return answer;
    };
    void engine.refreshCopies(); // lists the item in pending, held
    await flush();
    const afterMove = (current = gate());
    if (action.startsWith('accept')) await engine.acceptCopy(copy, { roll: '1234' });
    else await engine.rejectCopy(copy);
    expect(station.items.get('a_1')!.stage).toBe(stage);
    const moved = engine.getSnapshot().copies[0];
    expect(moved).toMatchObject(shown);
    beforeMove.open();
    await flush();
    expect(engine.getSnapshot().copies).toEqual([moved]);
    afterMove.open();
    await flush();
    // The listing after the move finds the same copy.
    expect(engine.getSnapshot().copies).toEqual([moved]);
  });

  test('re-read without a template fails with "No template"', async () => {
    const exam = { ...EXAM, format_policy: { ...EXAM.format_policy, template: null } };
    const { station, engine } = await tracked({ exam, settings: { input_folder: '/in', output_folder: '/out' } });
    station.item('a_1', 'pending', pendingRecord());
    await engine.refreshCopies();
    await expect(engine.rereadCopy(engine.getSnapshot().copies[0])).rejects.toThrow('No template');
  });
});

describe('settings and blank page', () => {
  test('settings are read once; a failed read gives the defaults; changes are saved at once', async () => {
    const station = new FakeStation(() => Date.now());
    station.host.store.load = async () => {
      throw new Error('broken store');
    };
    const engine = createScanEngine(fakeDeps(station), { examSession: EXAM, userName: 'demo', unlocked: true });
    engines.push(engine);
    await engine.open();
    expect(engine.getSnapshot()).toMatchObject({ settingsLoaded: true, inputFolder: null, outputFolder: null, pauseOnIssue: true, foldersConfigured: false, folderReachable: null });
    await engine.setFolders({ inputFolder: '~/scans', outputFolder: '/out' });
    engine.setPauseOnIssue(false);
    await flush();
    expect(station.store.get('scan-folders.json')).toEqual({ input_folder: '~/scans', output_folder: '/out', pause_on_review: false });
    expect(station.calls.filter((c) => c.command === 'watch_scan_folders').at(-1)!.args).toEqual({ inputFolder: '/home/op/scans', outputFolder: '/out' });
  });

  test.each([
    ['cached on this computer', '/cache/bp', null, '/cache/bp'],
    ['fetched and stored', null, new Uint8Array([1, 2, 3]), '/cache/blank_pages/' + EXAM.format_policy.uuid],
    ['not available: read without it', null, 'fail', null],
  ])('blank page %s', async (_name, cached, fetched, expected) => {
    const station = new FakeStation(() => Date.now());
    station.blankCached = cached as string | null;
    station.store.set('scan-folders.json', { input_folder: '/in', output_folder: '/out', pause_on_review: false });
    const server = fakeServer({ blankPage: async () => (fetched === 'fail' ? Promise.reject(new Error('404')) : (fetched as Uint8Array)) });
    const engine = createScanEngine(fakeDeps(station, { server }), { examSession: EXAM, userName: 'demo', unlocked: true });
    engines.push(engine);
    await engine.open();
    await flush();
    station.drop('a.pdf');
    engine.start();
    await vi.advanceTimersByTimeAsync(100);
    expect(station.calls.find((c) => c.command === 'scan_decode')!.args.blankPath).toBe(expected);
    const stored = station.calls.find((c) => c.command === 'store_blank_page');
    if (fetched instanceof Uint8Array) expect(stored!.args.base64Bytes).toBe('AQID');
  });

  test('a blank page that arrives after the format changed is dropped', async () => {
    let answer!: (bytes: Uint8Array) => void;
    const server = fakeServer({ blankPage: () => new Promise<Uint8Array>((r) => (answer = r)) });
    const { station, engine } = await tracked({ deps: { server } });
    const other: ExamSession = { ...EXAM, uuid: '44444444-4444-4444-8444-444444444444', format_policy: { ...EXAM.format_policy, uuid: '55555555-5555-4555-8555-555555555555' } };
    const firstAnswer = answer;
    engine.setInputs({ examSession: other, userName: 'demo', unlocked: true });
    await flush();
    firstAnswer(new Uint8Array([9]));
    await flush();
    expect(station.calls.filter((c) => c.command === 'store_blank_page').map((c) => c.args.uuid)).toEqual([]);
  });
});

describe('derived state', () => {
  test('folderEmpty: running, nothing read now, nothing in the folder and a read this session', async () => {
    const { station, engine } = await tracked({ settings: { input_folder: '/in', output_folder: '/out', pause_on_review: false } });
    engine.start();
    await vi.advanceTimersByTimeAsync(100);
    expect(engine.getSnapshot().folderEmpty).toBe(false);
    station.drop('a.pdf');
    station.emit({ input: true, output: false });
    await vi.advanceTimersByTimeAsync(100);
    station.emit({ input: true, output: false });
    await vi.advanceTimersByTimeAsync(100);
    expect(engine.getSnapshot()).toMatchObject({ folderEmpty: true, inFolder: 0 });
    expect(engine.getSnapshot().sessionCopies.map((c) => c.fileName)).toEqual(['a.pdf']);
  });

  test('a failing count outside the loop marks the folder unreachable and leaves the loop alone', async () => {
    const { station, engine } = await tracked();
    station.missingInput = true;
    await engine.countWatchFolder();
    expect(engine.getSnapshot()).toMatchObject({ folderReachable: false, running: false, error: null });
  });
});
