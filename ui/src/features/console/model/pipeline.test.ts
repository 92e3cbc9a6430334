import { describe, expect, test } from 'vitest';
import { pipelineTokens, shortName, stageCounts, tokensChangeIn } from './pipeline';
import { copy } from './testCopies';

test.each([
  ['roll-00123456.pdf', '#3456'],
  ['scan.pdf', 'scan'],
  ['ab.PDF', 'ab'],
  ['batch7-12.pdf', '#12'],
])('short name of %s is %s', (name, short) => expect(shortName(name)).toBe(short));

describe('stage counts', () => {
  const copies = [
    copy({ stem: 'a', status: 'queued' }),
    copy({ stem: 'b', status: 'held' }),
    copy({ stem: 'c', status: 'uploading' }),
    copy({ stem: 'd', status: 'uploaded' }),
    copy({ stem: 'e', status: 'review' }),
    copy({ stem: 'f', status: 'rejected' }),
    copy({ stem: 'g', status: 'failed' }),
  ];
  test('the file being read leaves the folder count; rejected counts this session only', () => {
    const counts = stageCounts({ inFolder: 1, readingFile: 'x.pdf', copies, sessionCopies: [copies[0]] });
    expect(counts).toEqual({ inbox: 0, reading: 1, queue: 2, uploading: 1, done: 1, review: 1, audit: 0, rejected: 0, failed: 1 });
  });
  test('audits waiting are counted whatever the upload stage of the copy; audits done are not', () => {
    const audited = [
      copy({ stem: 'q', status: 'queued', audit: { state: 'waiting' } }),
      copy({ stem: 'u', status: 'uploaded', audit: { state: 'waiting' } }),
      copy({ stem: 'v', status: 'uploaded', audit: { state: 'agreed' } }),
    ];
    expect(stageCounts({ inFolder: 0, readingFile: null, copies: audited, sessionCopies: audited })).toMatchObject({ audit: 2, queue: 1, done: 2 });
  });
  test('each list is counted for itself: a new list of the copies, one changed, is counted anew', () => {
    const input = { inFolder: 0, readingFile: null, copies, sessionCopies: copies };
    expect(stageCounts(input)).toMatchObject({ queue: 2, failed: 1, rejected: 1 });
    const next = copies.map((c) => (c.stem === 'g' ? { ...c, status: 'queued' as const } : c));
    expect(stageCounts({ ...input, copies: next, sessionCopies: [] })).toMatchObject({ queue: 3, failed: 0, rejected: 0 });
    expect(stageCounts(input)).toMatchObject({ queue: 2, failed: 1, rejected: 1 });
  });
  test('the server count of uploads wins once known', () => {
    expect(stageCounts({ inFolder: 0, readingFile: null, copies, sessionCopies: copies, uploadedCount: 40 })).toMatchObject({ done: 40, rejected: 1 });
  });
});

describe('tokens', () => {
  const now = Date.parse('2026-12-15T04:00:10.000Z');
  const base = { now, inFolder: 5, readingFile: 'roll-0042.pdf', sessionStartedAt: Date.parse('2026-12-15T04:00:00.000Z'), uploadedSince: new Map<string, number>() };
  test('three PDF tokens at most in the folder, the file being read from the folder, a fresh copy from reading', () => {
    const tokens = pipelineTokens({ ...base, copies: [copy({ stem: 'new', fileName: 'roll-0041.pdf', scannedAt: '2026-12-15T04:00:08.000Z' })] });
    expect(tokens.map((t) => [t.stage, t.label, t.from])).toEqual([
      ['inbox', 'PDF', null],
      ['inbox', 'PDF', null],
      ['inbox', 'PDF', null],
      ['reading', '#0042', 'inbox'],
      ['queue', '#0041', 'reading'],
    ]);
  });
  test('uploaded tokens show for 5 s; rejected ones from before the session are left out; six per stage, newest', () => {
    const uploadedSince = new Map([['up-new', now - 1000], ['up-old', now - 6000]]);
    const queued = Array.from({ length: 8 }, (_, i) => copy({ stem: `q${i}`, fileName: `q${i}.pdf`, scannedAt: `2026-12-15T03:59:0${8 - i}.000Z` }));
    const tokens = pipelineTokens({
      ...base,
      inFolder: 0,
      readingFile: null,
      uploadedSince,
      copies: [
        copy({ stem: 'up-new', status: 'uploaded' }),
        copy({ stem: 'up-old', status: 'uploaded' }),
        copy({ stem: 'rej-old', status: 'rejected', scannedAt: '2026-12-15T03:59:58.000Z' }),
        copy({ stem: 'rej-new', status: 'rejected', scannedAt: '2026-12-15T03:59:59.500Z' }),
        ...queued,
      ],
    });
    expect(tokens.filter((t) => t.stage === 'done').map((t) => t.key)).toEqual(['up-new']);
    expect(tokens.filter((t) => t.stage === 'rejected').map((t) => t.key)).toEqual(['rej-new']);
    // Copies come newest first; tokens are newest last, and the six newest stay.
    expect(tokens.filter((t) => t.stage === 'queue').map((t) => t.key)).toEqual(['q5', 'q4', 'q3', 'q2', 'q1', 'q0']);
  });
});

describe('when the tokens change by time alone', () => {
  const now = Date.parse('2026-12-15T04:00:10.000Z');
  const base = { now, inFolder: 0, readingFile: null, sessionStartedAt: null, uploadedSince: new Map<string, number>() };
  test('the soonest of a fresh copy entering from reading and an uploaded copy leaving; nothing recent: never', () => {
    const fresh = copy({ stem: 'fresh', status: 'queued', scannedAt: '2026-12-15T04:00:08.000Z' }); // from reading until 04:00:12
    const uploaded = copy({ stem: 'up', status: 'uploaded', scannedAt: '2026-12-15T03:00:00.000Z' });
    const since = new Map([['up', now - 4000]]); // shown until 1 s from now
    expect(tokensChangeIn({ ...base, copies: [fresh], uploadedSince: since })).toBe(2001);
    expect(tokensChangeIn({ ...base, copies: [fresh, uploaded], uploadedSince: since })).toBe(1001);
    const old = copy({ stem: 'old', status: 'queued', scannedAt: '2026-12-15T03:00:00.000Z' });
    expect(tokensChangeIn({ ...base, copies: [old, uploaded], uploadedSince: new Map([['up', now - 60_000]]) })).toBeNull();
    // At the moment it answers, the tokens do differ.
    const at = (t: number) => pipelineTokens({ ...base, now: t, copies: [fresh, uploaded], uploadedSince: since }).map((k) => `${k.key}:${k.from}`);
    expect(at(now + 1001)).not.toEqual(at(now));
  });
});
