import { describe, expect, test, vi } from 'vitest';
import { EXAM, TEMPLATE } from './testing/fakeStation';
import { flush, stagesOf, tracked, engineTestHooks } from './testing/engineHarness';

engineTestHooks();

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
    // Handed the record it was filed with, which the upload then need not read back.
    const [filed] = online.station.items.values();
    expect(JSON.parse(online.uploads.records[0] ?? 'null')).toEqual(filed.record);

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
