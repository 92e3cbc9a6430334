import { describe, expect, test, vi } from 'vitest';
import { recordingNotices } from '@/testing/recordingNotices';
import type { MarkCheck, Template } from '@/features/designer';
import { BLANK_UPLOAD_FAILED, INCOMPLETE, savePolicy, type SaveDeps, type SaveInput } from './savePolicy';

const template = { page_width: 10, page_height: 10, fiducials: [], fields: [], pages_to_mask: 1, total_sheets: null, b_copy: null } as Template;
const fields = { name: 'Semester End', short_name: 'SEM', description: '', aggregation_field: 'roll' };
const PNG = btoa('\x89PNG-bytes');

function setup(check: MarkCheck = { kind: 'unmarked' }, over: Partial<SaveDeps> = {}) {
  const rec = recordingNotices();
  const deps: SaveDeps = {
    notices: rec.notices,
    send: vi.fn(async () => ({})),
    uploadBlank: vi.fn(async () => 'blank-uuid'),
    checkMarks: vi.fn(async () => check),
    askAboutMarks: vi.fn(async () => 'without-blank' as const),
    ...over,
  };
  return { deps, rec };
}
const input = (p: Partial<SaveInput> = {}): SaveInput => ({ uuid: null, fields, template, blankPng: PNG, ...p });

describe('saving a format policy', () => {
  test('an unmarked reference page goes up as the blank page with the policy', async () => {
    const { deps, rec } = setup();
    expect(await savePolicy(deps, input())).toBe('saved');
    expect(rec.texts()).toEqual(['Creating answer sheet format policy', 'Uploading blank page']);
    expect(deps.uploadBlank).toHaveBeenCalledWith(new Uint8Array([...'\x89PNG-bytes'].map((c) => c.charCodeAt(0))), 'SEM');
    expect(deps.send).toHaveBeenCalledWith(null, { ...fields, template, blank_page: 'blank-uuid' });
  });

  test.each<[string, MarkCheck, 'load-unmarked' | 'without-blank' | 'cancel', string, boolean]>([
    ['marks found, saved without a blank page', { kind: 'marked', fields: [{ field_id: 'roll', columns: [0] }] }, 'without-blank', 'saved', true],
    ['marks found, the user loads an unmarked sheet', { kind: 'marked', fields: [{ field_id: 'roll', columns: [0] }] }, 'load-unmarked', 'load-unmarked', false],
    ['page unreadable with the template, the user cancels', { kind: 'unreadable', error: "could not locate fiducial 'tl'" }, 'cancel', 'cancelled', false],
  ])('%s', async (_name, check, choice, outcome, sent) => {
    const { deps } = setup(check, { askAboutMarks: vi.fn(async () => choice) });
    expect(await savePolicy(deps, input())).toBe(outcome);
    expect(deps.askAboutMarks).toHaveBeenCalledWith(check);
    expect(deps.uploadBlank).not.toHaveBeenCalled();
    if (sent) expect(deps.send).toHaveBeenCalledWith(null, { ...fields, template });
    else expect(deps.send).not.toHaveBeenCalled();
  });

  test('without a complete template nothing is sent', async () => {
    const { deps, rec } = setup();
    expect(await savePolicy(deps, input({ template: null }))).toBe('incomplete');
    expect(rec.shown).toMatchObject([{ kind: 'error', text: INCOMPLETE }]);
    expect(deps.send).not.toHaveBeenCalled();
  });

  test('editing without opening the designer sends the stored template back unchanged, no blank page', async () => {
    const stored = { page_width: '850', fiducials: [], fields: [], odd: true };
    const { deps, rec } = setup();
    expect(await savePolicy(deps, input({ uuid: 'p1', template: null, storedTemplate: stored, blankPng: null }))).toBe('saved');
    expect(deps.checkMarks).not.toHaveBeenCalled();
    expect(deps.send).toHaveBeenCalledWith('p1', { ...fields, template: stored });
    expect(rec.texts()).toEqual(['Updating answer sheet format policy']);
  });

  test('a failed blank page upload stops the save: nothing half-saved', async () => {
    const { deps, rec } = setup(undefined, { uploadBlank: vi.fn(async () => Promise.reject(new Error('presigned PUT failed with status 403'))) });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(await savePolicy(deps, input())).toBe('failed');
    expect(rec.shown.at(-1)).toMatchObject({ kind: 'error', text: BLANK_UPLOAD_FAILED });
    expect(deps.send).not.toHaveBeenCalled();
  });

  test('the server refusing the save fails without another notice (the client showed it)', async () => {
    const { deps, rec } = setup(undefined, { send: vi.fn(async () => Promise.reject(new Error('Enter a valid name'))) });
    expect(await savePolicy(deps, input())).toBe('failed');
    expect(rec.shown.filter((s) => s.kind === 'error')).toEqual([]);
  });
});
