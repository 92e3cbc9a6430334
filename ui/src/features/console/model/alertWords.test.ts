import { describe, expect, test } from 'vitest';
import { offlineText, stopAlertOf } from './alertWords';

describe('alert words', () => {
  test.each([
    ['unreadable-pdfs', 'Scanning stopped — 3 PDFs in a row could not be read'],
    ['disk-full', 'Scanning stopped — the output disk is full'],
    ['filing', 'Scanning stopped — a sheet could not be filed'],
    ['watch-folder', 'Scanning stopped — the watch folder could not be read'],
  ] as const)('a stop of kind %s is titled for it', (kind, title) => {
    expect(stopAlertOf(kind, '/srv/out').title).toBe(title);
  });

  test('only a stop of the watch folder blames the watch folder; a full disk names the output folder', () => {
    const blaming = (['unreadable-pdfs', 'disk-full', 'filing'] as const).filter((k) => /watch folder/.test(JSON.stringify(stopAlertOf(k, '/srv/out'))));
    expect(blaming).toEqual([]);
    expect(stopAlertOf('disk-full', '/srv/out').advice).toContain('(/srv/out)');
  });

  test.each([
    [0, 'Keep scanning. Sheets read now are saved on this computer and upload on their own when the connection is back.'],
    [1, 'Keep scanning. 1 sheet is saved on this computer and will upload on its own when the connection is back.'],
    [3, 'Keep scanning. 3 sheets are saved on this computer and will upload on their own when the connection is back.'],
  ])('offline with %i sheets waiting', (n, text) => {
    expect(offlineText(n)).toBe(text);
  });
});
