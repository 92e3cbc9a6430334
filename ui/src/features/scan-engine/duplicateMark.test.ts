// A sheet queued while the duplicate check could not be made carries `duplicate_unchecked`, so
// that the upload makes the check before registering it. Modules without the check that can say
// "not made" behave as before: no mark.
import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { createScanEngine, type ScanEngine } from './engine';
import { STALL_NOTICE_MS } from './state';
import { EXAM, FakeStation, fakeDeps, recordingUploads } from './testing/fakeStation';
import type { UploadModule } from './uploadModule';

let engine: ScanEngine | null = null;
beforeEach(() => vi.useFakeTimers({ now: Date.parse('2026-12-15T09:00:00.000Z') }));
afterEach(() => {
  engine?.close();
  vi.useRealTimers();
});

test.each<[string, Partial<UploadModule>, boolean]>([
  ['the check could not be made', { duplicateCheck: async () => null }, true],
  ['the check failed outright', { duplicateCheck: () => Promise.reject(new Error('offline')) }, true],
  ['the check found no match', { duplicateCheck: async () => 0 }, false],
  ['a module that only counts (failures count as 0)', { duplicateCount: () => Promise.reject(new Error('offline')) }, false],
])('%s', async (_, module, marked) => {
  const station = new FakeStation(() => Date.now());
  station.store.set('scan-folders.json', { input_folder: '/in', output_folder: '~/out', pause_on_review: false });
  const uploads = { ...recordingUploads(0), ...module };
  engine = createScanEngine(fakeDeps(station, { uploads }), { examSession: EXAM, userName: 'demo', unlocked: true });
  await engine.open();
  station.drop('a.pdf');
  engine.start();
  await vi.advanceTimersByTimeAsync(100);
  const finalize = station.calls.find((c) => c.command === 'finalize_scan')!.args;
  const record = JSON.parse(String(finalize.resultJson));
  expect(finalize.decision).toBe('queue');
  expect(record.duplicate_count).toBe(0);
  expect('duplicate_unchecked' in record).toBe(marked);
  if (marked) expect(record.duplicate_unchecked).toBe(true);
});

// A duplicate check that the server never answers: after STALL_NOTICE_MS the snapshot says what
// waits (the console shows it instead of "No problems"); when the request's time limit ends it, the
// sheet is filed as unchecked and the note goes.
test('a stalled duplicate check shows as stalled, then counts as failed', async () => {
  const station = new FakeStation(() => Date.now());
  station.store.set('scan-folders.json', { input_folder: '/in', output_folder: '~/out', pause_on_review: false });
  let timeOut!: () => void;
  const duplicateCheck = () =>
    new Promise<number | null>((resolve) => {
      timeOut = () => resolve(null); // what checkDuplicates answers when its request times out
    });
  engine = createScanEngine(fakeDeps(station, { uploads: { ...recordingUploads(0), duplicateCheck } }), {
    examSession: EXAM,
    userName: 'demo',
    unlocked: true,
  });
  await engine.open();
  station.drop('a.pdf');
  const started = Date.now();
  engine.start();
  await vi.advanceTimersByTimeAsync(STALL_NOTICE_MS - 100);
  expect(engine.getSnapshot().stalled).toBeNull();
  await vi.advanceTimersByTimeAsync(200);
  expect(engine.getSnapshot().stalled).toEqual({ file: 'a.pdf', step: 'duplicate-check', since: started });
  expect(station.calls.some((c) => c.command === 'finalize_scan')).toBe(false);

  timeOut();
  await vi.advanceTimersByTimeAsync(100);
  expect(engine.getSnapshot().stalled).toBeNull();
  const record = JSON.parse(String(station.calls.find((c) => c.command === 'finalize_scan')!.args.resultJson));
  expect(record.duplicate_unchecked).toBe(true);
});
