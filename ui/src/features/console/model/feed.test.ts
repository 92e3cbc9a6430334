import { describe, expect, test } from 'vitest';
import { ageChangesIn, ageText, emptyFeedText, feedRows, pageOf } from './feed';
import { copy } from './testCopies';

describe('feed rows', () => {
  const now = new Date(2026, 11, 15, 12, 0, 0);
  const today = copy({ stem: 't', scannedAt: new Date(2026, 11, 15, 9, 0, 0).toISOString(), status: 'uploaded' });
  const yesterday = copy({ stem: 'y', scannedAt: new Date(2026, 11, 14, 23, 0, 0).toISOString(), status: 'review' });
  const copies = [today, yesterday];
  test.each([
    ['uncategorized: every copy not uploaded', { uncategorized: true, hasSession: true }, ['y']],
    ['with a session: the session copies', { uncategorized: false, hasSession: true }, ['s']],
    ['without a session: today by the local date', { uncategorized: false, hasSession: false }, ['t']],
  ])('%s', (_name, v, stems) => {
    const rows = feedRows({ ...v, copies, sessionCopies: [copy({ stem: 's' })], now });
    expect(rows.map((r) => r.stem)).toEqual(stems);
  });
  test('empty texts: a filter wins over the others', () => {
    expect(emptyFeedText({ uncategorized: true, hasSession: true }, 'review').title).toBe('Nothing here');
    expect(emptyFeedText({ uncategorized: false, hasSession: false }, 'all').title).toBe('Nothing scanned today');
  });
});

test('pages of 50 with the range shown only above 50 rows', () => {
  const rows = Array.from({ length: 120 }, (_, i) => i);
  expect(pageOf(rows, 1).range).toBe('1–50 of 120');
  expect(pageOf(rows, 3)).toMatchObject({ range: '101–120 of 120', page: 3, pages: 3 });
  expect(pageOf(rows, 9).page).toBe(3);
  expect(pageOf(rows.slice(0, 50), 1).range).toBeNull();
});

test.each([
  [0, 'just now'],
  [4999, 'just now'],
  [5000, '5s ago'],
  [59_999, '59s ago'],
  [60_000, '1 min ago'],
  [3_599_999, '59 min ago'],
])('age after %i ms: %s', (ms, text) => {
  const at = Date.parse('2026-12-15T04:00:00.000Z');
  expect(ageText('2026-12-15T04:00:00.000Z', at + ms)).toBe(text);
});

test.each([
  [0, 5000],
  [4999, 1],
  [5000, 1000],
  [59_500, 500],
  [60_000, 60_000],
  [3_599_999, 1],
  [3_600_000, null],
])('after %i ms the age words change in %s ms, and not before', (ms, wait) => {
  const iso = '2026-12-15T04:00:00.000Z';
  const at = Date.parse(iso);
  expect(ageChangesIn(iso, at + ms)).toBe(wait);
  if (wait !== null && wait > 1) expect(ageText(iso, at + ms + wait - 1)).toBe(ageText(iso, at + ms));
  if (wait !== null) expect(ageText(iso, at + ms + wait)).not.toBe(ageText(iso, at + ms));
});
