// A sheet queued while the duplicate check could not be made carries `duplicate_unchecked`, so
// that the upload makes the check before registering it. Modules without the check that can say
// "not made" behave as before: no mark.
import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { createScanEngine, type ScanEngine } from './engine';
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
  engine = createScanEngine(fakeDeps(station, { uploads }), { format: EXAM, userName: 'demo', unlocked: true });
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
