import { describe, expect, test, vi } from 'vitest';
import { createScanEngine } from './engine';
import { EXAM, FakeStation, fakeDeps, fakeServer, recordingUploads, decodeResult } from './testing/fakeStation';
import { closeAfterTest, flush, tracked, engineTestHooks } from './testing/engineHarness';
import type { DecodeResult, ExamSession } from './types';

engineTestHooks();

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
    closeAfterTest(engine);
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
    closeAfterTest(engine);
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
