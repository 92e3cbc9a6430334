// The scan loop with its read-ahead, against the fake host: a backlog is read several sheets at
// once, and what the operator sees is what one sheet at a time gives.
import { describe, expect, test, vi } from 'vitest';
import { createScanEngine, type ScanEngine } from '../engine';
import { closeAfterTest, engineTestHooks } from '../testing/engineHarness';
import { EXAM, FakeStation, fakeDeps } from '../testing/fakeStation';

engineTestHooks();

async function station(pauseOnReview = false) {
  const s = new FakeStation(() => Date.now());
  s.store.set('scan-folders.json', { input_folder: '/in', output_folder: '~/out', pause_on_review: pauseOnReview });
  const engine = createScanEngine(fakeDeps(s), { examSession: EXAM, userName: 'demo', unlocked: true });
  closeAfterTest(engine);
  await engine.open();
  await vi.advanceTimersByTimeAsync(0);
  return { s, engine };
}

// Holds every call of `command` until released; counts how many are in flight at once.
function holdAll(s: FakeStation, command: string) {
  const held: (() => void)[] = [];
  let inFlight = 0;
  let most = 0;
  s.gate = (name) => {
    if (name !== command) return undefined;
    most = Math.max(most, ++inFlight);
    return new Promise<void>((r) => held.push(() => (inFlight--, r())));
  };
  return { held, most: () => most, releaseAll: () => held.splice(0).forEach((r) => r()) };
}

const filedOrder = (s: FakeStation) =>
  s.calls.filter((c) => c.command === 'finalize_scan').map((c) => String(c.args.pdfPath).replace('/in/', ''));
const names = (n: number) => Array.from({ length: n }, (_, i) => `s${String(i + 1).padStart(2, '0')}.pdf`);

describe('the loop reads a backlog ahead', () => {
  test('several sheets are read at once, and they are filed in the order they were taken, whichever read ends first', async () => {
    const { s, engine } = await station();
    for (const n of names(12)) s.drop(n);
    const decode = holdAll(s, 'scan_decode');
    engine.start();
    await vi.advanceTimersByTimeAsync(50);
    expect(decode.most()).toBeGreaterThan(4);
    // The reads end last first (each read, in one host call, is held until then; the last ones
    // begin only as the first are taken).
    for (let turn = 0; turn < 100 && filedOrder(s).length < 12; turn++) {
      decode.held.pop()?.();
      await vi.advanceTimersByTimeAsync(5);
    }
    await vi.advanceTimersByTimeAsync(100);
    expect(filedOrder(s)).toEqual(names(12));
    expect(s.input.size).toBe(0);
    expect(s.count('scan_decode')).toBe(12); // each read once, in one host call
    expect(s.count('pdf_page_count')).toBe(0); // the template has no total_sheets: the count decides nothing
  });

  test.each([
    ['Pause', (engine: ScanEngine) => engine.pause()],
    ['a change of exam session', (engine: ScanEngine) => engine.setInputs({ examSession: { ...EXAM, uuid: 'another-session' }, userName: 'demo', unlocked: true })],
  ])('%s while a sheet is filed: nothing read ahead is filed, and those PDFs stay to be read again', async (_name, stop) => {
    const { s, engine } = await station();
    for (const n of names(6)) s.drop(n);
    const finalize = holdAll(s, 'finalize_scan');
    engine.start();
    await vi.advanceTimersByTimeAsync(50);
    expect(finalize.held).toHaveLength(1);
    expect(s.count('scan_decode')).toBe(6); // the other five were read meanwhile
    stop(engine);
    finalize.releaseAll();
    await vi.advanceTimersByTimeAsync(100);
    expect(filedOrder(s)).toEqual(['s01.pdf']);
    expect([...s.input.keys()].sort()).toEqual(names(6).slice(1));
    expect(engine.getSnapshot().running).toBe(false);
  });

  test('after Pause, Start reads the dropped PDFs afresh and files them in order', async () => {
    const { s, engine } = await station();
    for (const n of names(5)) s.drop(n);
    const finalize = holdAll(s, 'finalize_scan');
    engine.start();
    await vi.advanceTimersByTimeAsync(50);
    engine.pause();
    finalize.releaseAll();
    await vi.advanceTimersByTimeAsync(100);
    s.gate = null;
    engine.start();
    await vi.advanceTimersByTimeAsync(200);
    expect(filedOrder(s)).toEqual(names(5));
    expect(s.count('scan_decode')).toBe(5 + 4);
  });

  test('an unreadable PDF among them is rejected in its place; a sheet for review stops the loop and drops the rest', async () => {
    const { s, engine } = await station(true);
    for (const n of ['a.pdf', 'b-junk.pdf', 'c.pdf', 'd-flagged.pdf', 'e.pdf', 'f.pdf']) s.drop(n);
    engine.start();
    await vi.advanceTimersByTimeAsync(200);
    expect(filedOrder(s)).toEqual(['a.pdf', 'b-junk.pdf', 'c.pdf', 'd-flagged.pdf']);
    const stages = Object.fromEntries([...s.items.values()].map((i) => [i.stem.replace(/_2026.*$/, ''), i.stage]));
    expect(stages).toEqual({ a: 'queue', 'b-junk': 'rejected', c: 'queue', 'd-flagged': 'pending' });
    expect(engine.getSnapshot()).toMatchObject({ running: false, pauseReason: 'review' });
    expect([...s.input.keys()].sort()).toEqual(['e.pdf', 'f.pdf']);
  });

  test('three unreadable in a row still stop the loop; the sheets read ahead of them stay in the watch folder', async () => {
    const { s, engine } = await station();
    for (const n of ['1-junk.pdf', '2-junk.pdf', '3-junk.pdf', '4.pdf', '5.pdf']) s.drop(n);
    engine.start();
    await vi.advanceTimersByTimeAsync(200);
    expect(filedOrder(s)).toEqual(['1-junk.pdf', '2-junk.pdf', '3-junk.pdf']);
    expect(s.count('scan_decode')).toBe(5); // 4 and 5 were read too, then dropped
    expect([...s.input.keys()].sort()).toEqual(['4.pdf', '5.pdf']);
    expect(engine.getSnapshot()).toMatchObject({ running: false, pauseReason: 'error', stopKind: 'unreadable-pdfs' });
  });
});
