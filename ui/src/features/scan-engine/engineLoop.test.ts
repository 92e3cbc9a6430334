import { describe, expect, test, vi } from 'vitest';
import { type ScanEngine } from './engine';
import { EXAM, FakeStation } from './testing/fakeStation';
import { flush, stagesOf, tracked, engineTestHooks } from './testing/engineHarness';

engineTestHooks();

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
    expect(station.count('scan_decode')).toBe(0);
    await vi.advanceTimersByTimeAsync(1000);
    expect(station.count('scan_decode')).toBe(1);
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

  test('a sheet whose alignment fails is rejected and leaves no page in the host\'s cache', async () => {
    const { station, engine } = await tracked();
    station.drop('nomarks.pdf');
    engine.start();
    await vi.advanceTimersByTimeAsync(100);
    expect(engine.getSnapshot().copies[0]).toMatchObject({ status: 'rejected', fileName: 'nomarks.pdf' });
    expect(station.sessions.size).toBe(0);
  });

  test('Pause during a read: the host call finishes, nothing is filed, Resume reads the PDF again', async () => {
    const { station, engine } = await tracked();
    let release!: () => void;
    station.gate = (command) => (command === 'scan_decode' ? new Promise<void>((r) => (release = r)) : undefined);
    station.drop('a.pdf');
    engine.start();
    await vi.advanceTimersByTimeAsync(100);
    expect(engine.getSnapshot().readingFile).toBe('a.pdf');
    engine.pause();
    expect(engine.getSnapshot()).toMatchObject({ running: true, pauseReason: 'manual' });
    release();
    await flush();
    expect(engine.getSnapshot()).toMatchObject({ running: false, readingFile: null, loopState: 'paused' });
    expect(station.count('finalize_scan')).toBe(0);
    expect(station.input.has('a.pdf')).toBe(true);
    station.gate = null;
    engine.start();
    await vi.advanceTimersByTimeAsync(100);
    expect(station.input.size).toBe(0);
    expect(station.count('scan_decode')).toBe(2);
  });

  test('Start while the current loop is still winding down revives it: one loop, never two', async () => {
    const { station, engine } = await tracked();
    let release!: () => void;
    station.gate = (command) => (command === 'scan_decode' ? new Promise<void>((r) => (release = r)) : undefined);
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
