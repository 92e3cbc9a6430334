import { describe, expect, it, vi } from 'vitest';
import { copyFromEntry, type Copy } from '@/features/scan-engine';
import { compareAudit, loadAuditRecord, recordOutcome, recordPaths, sendDueCorrections, type AuditDeps } from './auditFlow';

const STEM = 'roll-7_2026-12-15T09_00_00_000Z';
const dirIn = (stage: string) => `/out/${stage}/DEC26/SEM-END/${STEM}`;
const pathIn = (stage: string) => `${dirIn(stage)}/${STEM}.bkl`;

const baseRecord = (extra: Record<string, unknown> = {}) => ({
  scanning_window_format: 'session',
  scanned_at: '2026-12-15T09:00:00.000Z',
  scanned_by: 'demo',
  result: { alignment_confidence: 0.97, fiducials: [], fields: [{ field_id: 'roll', value: '1234', confidence: 1, flagged: false, columns: [] }] },
  audit_state: 'waiting',
  ...extra,
});

// Records by path, with the host's write_json_field (text values only) and its error for a
// missing file.
function station(records: Record<string, Record<string, unknown>>) {
  const writes: { path: string; key: string; value: string }[] = [];
  const corrections: { uuid: string; changes: Record<string, string> }[] = [];
  let refuseCorrection = false;
  const deps: AuditDeps = {
    invoke: vi.fn(async (command: string, args: Record<string, unknown> = {}) => {
      const path = String(args.path);
      const record = records[path];
      if (!record) throw new Error(`failed to read ${path}: No such file or directory`);
      if (command === 'read_json') return JSON.stringify(record) as never;
      if (command === 'write_json_field') {
        record[String(args.key)] = String(args.value);
        writes.push({ path, key: String(args.key), value: String(args.value) });
        return null as never;
      }
      throw new Error(`unexpected ${command}`);
    }) as AuditDeps['invoke'],
    correct: async (uuid, changes) => {
      if (refuseCorrection) throw new Error('500');
      corrections.push({ uuid, changes });
    },
    now: () => Date.parse('2026-12-15T10:00:00.000Z'),
    userName: 'auditor',
  };
  return { deps, writes, corrections, records, refuse: (on: boolean) => (refuseCorrection = on) };
}

const copyIn = (stage: 'queue' | 'completed', record: Record<string, unknown>): Copy =>
  copyFromEntry({ stem: STEM, dir: dirIn(stage), json: JSON.stringify(record) }, stage)!;

describe('audit flow', () => {
  it('looks for the record where an upload may have moved it', () => {
    expect(recordPaths({ dir: dirIn('queue'), stem: STEM })).toEqual([pathIn('queue'), pathIn('completed'), pathIn('pending')]);
    expect(recordPaths({ dir: `/elsewhere/${STEM}`, stem: STEM })).toEqual([`/elsewhere/${STEM}/${STEM}.bkl`]);
  });

  it('records an agreement, the state written last, and corrects nothing', async () => {
    const s = station({ [pathIn('queue')]: baseRecord() });
    const copy = copyIn('queue', baseRecord());
    const record = await loadAuditRecord(s.deps, copy);
    const outcome = await recordOutcome(s.deps, copy, record, compareAudit(record, { roll: '1234' }), null);
    expect(outcome).toEqual({ state: 'agreed', correction: null });
    expect(s.writes.map((w) => w.key)).toEqual(['audit_typed', 'audit_at', 'audit_by', 'audit_state']);
    expect(s.records[pathIn('queue')]).toMatchObject({ audit_typed: '{"roll":"1234"}', audit_at: '2026-12-15T10:00:00.000Z', audit_by: 'auditor', audit_state: 'agreed' });
    expect(s.corrections).toEqual([]);
  });

  it('a machine error of an uploaded copy: its changed values are corrected on the server and the correction marked sent', async () => {
    const stored = baseRecord({ sheet_uuid: 'sheet-1' });
    const s = station({ [pathIn('completed')]: stored });
    const copy = copyIn('completed', stored);
    const record = await loadAuditRecord(s.deps, copy);
    const outcome = await recordOutcome(s.deps, copy, record, compareAudit(record, { roll: '1284' }), 'typed');
    expect(outcome).toEqual({ state: 'machine_error', correction: 'sent' });
    expect(s.corrections).toEqual([{ uuid: 'sheet-1', changes: { roll: '1284' } }]);
    expect(s.records[pathIn('completed')]).toMatchObject({ audit_state: 'machine_error', audit_corrected: '{"roll":"1284"}', audit_correction: 'sent' });
    expect(copyFromEntry({ stem: STEM, dir: dirIn('completed'), json: JSON.stringify(s.records[pathIn('completed')]) }, 'completed')!.audit).toEqual({
      state: 'machine_error', correction: 'sent', corrected: { roll: '1284' },
    });
  });

  it('a machine error found before the copy is registered waits, and is sent once it is, even after the upload moved it', async () => {
    const s = station({ [pathIn('queue')]: baseRecord() });
    const copy = copyIn('queue', baseRecord());
    const record = await loadAuditRecord(s.deps, copy);
    expect(await recordOutcome(s.deps, copy, record, compareAudit(record, { roll: '1284' }), 'typed')).toEqual({ state: 'machine_error', correction: 'waiting' });
    expect(s.corrections).toEqual([]);
    // The upload registers the sheet and files it as completed.
    s.records[pathIn('completed')] = { ...s.records[pathIn('queue')], sheet_uuid: 'sheet-9' };
    delete s.records[pathIn('queue')];
    const uploaded = copyIn('completed', s.records[pathIn('completed')]);
    s.refuse(true);
    expect(await sendDueCorrections(s.deps, [uploaded])).toBe(0);
    s.refuse(false);
    expect(await sendDueCorrections(s.deps, [uploaded])).toBe(1);
    expect(s.corrections).toEqual([{ uuid: 'sheet-9', changes: { roll: '1284' } }]);
    expect(s.records[pathIn('completed')].audit_correction).toBe('sent');
  });

  it('writes to the completed folder when the upload moved the item while the operator typed', async () => {
    const s = station({ [pathIn('queue')]: baseRecord() });
    const copy = copyIn('queue', baseRecord());
    const record = await loadAuditRecord(s.deps, copy);
    s.records[pathIn('completed')] = s.records[pathIn('queue')];
    delete s.records[pathIn('queue')];
    await recordOutcome(s.deps, copy, record, compareAudit(record, { roll: '1234' }), null);
    expect(s.records[pathIn('completed')].audit_state).toBe('agreed');
  });

  it('a keying slip is recorded as such; a disagreement without a verdict records nothing', async () => {
    const s = station({ [pathIn('queue')]: baseRecord() });
    const copy = copyIn('queue', baseRecord());
    const record = await loadAuditRecord(s.deps, copy);
    const comparison = compareAudit(record, { roll: '1243' });
    await expect(recordOutcome(s.deps, copy, record, comparison, null)).rejects.toThrow('Say which is right');
    expect(s.writes).toEqual([]);
    expect((await recordOutcome(s.deps, copy, record, comparison, 'reading')).state).toBe('keying_slip');
    expect(s.corrections).toEqual([]);
  });
});
