import { describe, expect, it, test } from 'vitest';
import { AutoAccept } from './autoAccept';
import { changedIds, idError } from './idForm';
import { relativeTime } from './relativeTime';
import { LOOKUP_QUERY, isSheetQuery, lookupRequest, parsedFieldsOf } from './requests';
import { SPLIT_KEY, loadSplit, saveSplit } from './split';
import { localDateTime, pagerText, removeQuestion, scanSideScannedBy, scannedByText, statusBox } from './wording';

test('the lookup request carries every field value as JSON text and the empty filter body', () => {
  const fields = parsedFieldsOf({ alignment_confidence: 1, fiducials: [], fields: [{ field_id: 'roll', value: '0012', confidence: 1, flagged: false, columns: [] }] });
  const req = lookupRequest('fmt-1', fields);
  expect(req).toMatchObject({
    method: 'POST',
    path: '/v1/digital_evaluation/scanned_answer_sheet/by_format/fmt-1/duplicates/',
    query: { parsed_fields: '{"roll":"0012"}', default: true, page: 1, limit: 20 },
    body: { filters: { id: '', combinator: 'and', rules: [] }, sorts: [], fields: [] },
  });
  expect(isSheetQuery([LOOKUP_QUERY])).toBe(true);
  expect(isSheetQuery(['getV1DigitalEvaluationScannedAnswerSheetByFormatCount'])).toBe(true);
  expect(isSheetQuery(['getV1CoreAuth'])).toBe(false);
});

describe('relative time', () => {
  const now = Date.parse('2026-12-15T12:00:00.000Z');
  const ago = (s: number) => new Date(now - s * 1000).toISOString();
  test.each([
    [ago(0), 'now'],
    [ago(30), '30 seconds ago'],
    [ago(59.4), '59 seconds ago'],
    [ago(90), '2 minutes ago'], // 1.5 rounds away from zero
    [ago(3599), '60 minutes ago'],
    [ago(3600), '1 hour ago'],
    [ago(86399), '24 hours ago'],
    [ago(86400 * 3), '3 days ago'],
    [new Date(now + 120000).toISOString(), 'in 2 minutes'],
    [null, null],
    ['not a date', null],
  ])('%s → %s', (iso, expected) => expect(relativeTime(iso, now, 'en')).toBe(expected));
});

describe('status box', () => {
  test.each([
    [{ finished: true, matches: 0, duplicateCount: 1, when: null }, 'success', 'No uploaded copy has these IDs any more. Accept this scan (it moves to the Upload queue), or discard it.'],
    [{ finished: false, matches: 0, duplicateCount: 1, when: null }, 'warning', 'Same IDs as a copy uploaded. Nothing was sent yet.'],
    [{ finished: true, matches: 1, duplicateCount: 1, when: '5 minutes ago' }, 'warning', 'Same IDs as a copy uploaded 5 minutes ago. Nothing was sent yet.'],
    [{ finished: true, matches: 2, duplicateCount: 1, when: 'now' }, 'warning', '2 uploaded copies share these IDs. Compare them with this scan before deciding; nothing was sent yet.'],
    [{ finished: false, matches: 0, duplicateCount: 3, when: null }, 'warning', '3 uploaded copies share these IDs. Compare them with this scan before deciding; nothing was sent yet.'],
  ])('%o', (opts, kind, text) => expect(statusBox(opts)).toEqual({ kind, text }));

  test('who scanned, the pager and the removal question', () => {
    const match = { uuid: 'u', scanned_by: { user_display_name: 'Asha', code: '', department_label: 'Exams' } };
    expect(scannedByText(match)).toBe('Asha · Exams');
    expect(scannedByText({ uuid: 'u', scanned_by: { code: 'E1' } })).toBe('—');
    expect(pagerText(0, 2, match, '3 minutes ago')).toBe('Uploaded copy 1 of 2 · Asha · 3 minutes ago');
    expect(pagerText(1, 2, { uuid: 'v' }, null)).toBe('Uploaded copy 2 of 2');
    expect(removeQuestion('a.pdf', true)).toBe('a.pdf is taken out of evaluation, and this scan moves to the Upload queue in its place.');
    expect(removeQuestion('a.pdf', false)).toBe('a.pdf is taken out of evaluation.');
  });
});

describe('ID dialog', () => {
  test.each([
    ['', 4, 'Enter a value.'],
    ['123', 4, 'Must be exactly 4 digits.'],
    ['12a4', 4, 'Must be exactly 4 digits.'],
    ['１２３４', 4, 'Must be exactly 4 digits.'], // full-width digits are not digits here
    ['1234', 4, null],
  ])('%j in %i columns → %s', (value, columns, expected) => expect(idError(value, columns)).toBe(expected));

  test('only changed values are saved; none changed saves nothing', () => {
    expect(changedIds({ a: '11', b: '22' }, { a: '11', b: '23' })).toEqual({ b: '23' });
    expect(changedIds({ a: '11' }, { a: '11' })).toEqual({});
  });
});

describe('panel split', () => {
  const storage = (value: string | null) => {
    const data = new Map<string, string>(value === null ? [] : [[SPLIT_KEY, value]]);
    return { getItem: (k: string) => data.get(k) ?? null, setItem: (k: string, v: string) => void data.set(k, v), data };
  };
  test.each([
    [null, 50],
    ['{"scan":60}', 60],
    ['{"scan":10}', 25],
    ['{"scan":90}', 75],
    ['{"scan":"wide"}', 50],
    ['not json', 50],
  ])('%s → %i', (stored, expected) => expect(loadSplit(storage(stored))).toBe(expected));

  test('saving keeps it in bounds', () => {
    const s = storage(null);
    saveSplit(s, 80);
    expect(s.data.get(SPLIT_KEY)).toBe('{"scan":75}');
  });
});

test('accepting by itself happens once per copy, only with the lookup done and empty', () => {
  const auto = new AutoAccept();
  const base = { stem: 's', lookupFinished: true, matches: 0, inReview: true, duplicateOnly: true };
  expect(auto.shouldAccept({ ...base, lookupFinished: false })).toBe(false);
  expect(auto.shouldAccept({ ...base, matches: 1 })).toBe(false);
  expect(auto.shouldAccept({ ...base, duplicateOnly: false })).toBe(false);
  expect(auto.shouldAccept({ ...base, inReview: false })).toBe(false);
  expect(auto.shouldAccept(base)).toBe(true);
  expect(auto.shouldAccept(base)).toBe(false); // not again, not even after a failure
  expect(auto.claim('other')).toBe(true);
  expect(auto.shouldAccept({ ...base, stem: 'other' })).toBe(false); // Remove already accepted it
});

describe('both sides word times and people alike', () => {
  it('formats server times as the scan side does, keeping a text that is no date', () => {
    const iso = '2026-12-15T09:04:05.000Z';
    const local = new Date(iso).toLocaleString(undefined, { dateStyle: 'medium', timeStyle: 'medium' });
    expect([localDateTime(iso), localDateTime('2026-12-15T09:04:05+00:00'), localDateTime('yesterday'), localDateTime(null), localDateTime('')]).toEqual([
      local, local, 'yesterday', '—', '—',
    ]);
  });

  it.each([
    ['the signed-in user scanned it: their display name', 'demo', { username: 'demo', display_name: 'Demo Operator' }, 'Demo Operator'],
    ['another user: the name the record keeps', 'clerk', { username: 'demo', display_name: 'Demo Operator' }, 'clerk'],
    ['no display name', 'demo', { username: 'demo' }, 'demo'],
    ['nobody recorded', '', null, '—'],
  ])('%s', (_name, scannedBy, user, text) => expect(scanSideScannedBy(scannedBy, user)).toBe(text));
});
