import { describe, expect, test, vi } from 'vitest';
import { EXAM, fakeServer, recordingUploads } from './testing/fakeStation';
import { flush, tracked, engineTestHooks } from './testing/engineHarness';
import type { FolderEntry } from './types';

engineTestHooks();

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
