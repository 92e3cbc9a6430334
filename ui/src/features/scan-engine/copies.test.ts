import { describe, expect, test } from 'vitest';
import { copyFromEntry, fileNameOfStem, withLiveStatus } from './copies';
import { expandFolder, toStoredFolder } from './folders';
import { rejectOf } from './rejection';
import { TEMPLATE } from './testing/fakeStation';
import type { Folder } from './types';

const entry = (record: Record<string, unknown>, stem = 'roll 0042_2026-12-15T09_00_00_123Z') => ({ stem, dir: `/out/x/${stem}`, json: JSON.stringify(record) });

describe('copies from listed items', () => {
  test.each([
    ['pending', {}, 'review', undefined],
    ['queue', {}, 'queued', undefined],
    ['queue', { error: 'presigned PUT failed' }, 'failed', undefined],
    ['completed', {}, 'uploaded', undefined],
    ['rejected', { reject_reason: 'unreadable' }, 'rejected', 'unreadable'],
    ['rejected', { page_count_mismatch: true }, 'rejected', 'too_few_pages'],
    ['rejected', {}, 'rejected', 'rejected_by_reviewer'],
  ] as [Folder, Record<string, unknown>, string, string | undefined][])('%s %j → %s', (folder, record, status, reason) => {
    const copy = copyFromEntry(entry(record), folder)!;
    expect(copy.status).toBe(status);
    expect(copy.rejectReason).toBe(reason);
  });

  test.each([
    [{}, 0],
    [{ error: 'x' }, 1],
    [{ error: 'x', upload_attempts: '3' }, 3],
    [{ upload_attempts: '2' }, 2],
  ])('attempts of %j: %i', (record, attempts) => {
    expect(copyFromEntry(entry(record), 'queue')!.uploadAttempts).toBe(attempts);
  });

  // The station holds every copy of a long day: uploaded ones without their bubbles.
  test.each([
    ['completed', true],
    ['pending', false],
    ['queue', false],
    ['rejected', false],
  ] as [Folder, boolean][])('%s: trimmed %s', (folder, trimmed) => {
    const bubbles = [{ row: 0, fill_ratio: 0.9, x_px: 10, y_px: 20 }, { row: 1, fill_ratio: 0.1, x_px: 10, y_px: 40 }];
    const result = {
      alignment_confidence: 0.97,
      fiducials: [{ x_px: 1, y_px: 2 }],
      fields: [{ field_id: 'roll', value: '0', confidence: 0.99, flagged: false, columns: [{ column: 0, selected_row: 0, bubbles }] }],
    };
    const copy = copyFromEntry(entry({ result }), folder)!;
    expect(copy.trimmed).toBe(trimmed ? true : undefined);
    const field = copy.result!.fields[0];
    expect(field.columns).toEqual(trimmed ? [] : result.fields[0].columns);
    // What the feed, the history and the checks read stays.
    expect(field).toMatchObject({ field_id: 'roll', value: '0', confidence: 0.99, flagged: false });
    expect(copy.result!.fiducials).toEqual(result.fiducials);
    expect(copyFromEntry(entry({ result: null }), folder)!.trimmed).toBeUndefined();
    // A field that was flagged (and fixed in review) keeps its bubbles: the checks name its problem.
    const flagged = { ...result, fields: [{ ...result.fields[0], flagged: true }] };
    expect(copyFromEntry(entry({ result: flagged }), folder)!.result!.fields[0].columns[0].bubbles).toEqual(bubbles);
  });

  test('defaults, and a record that does not parse is dropped', () => {
    expect(copyFromEntry(entry({ scanned_at: 'T' }), 'queue')).toMatchObject({
      fileName: 'roll 0042.pdf', scannedBy: null, result: null, pageCountMismatch: false, duplicateCount: 0, uploadPercent: 0,
    });
    expect(copyFromEntry({ stem: 's', dir: '/d', json: '{broken' }, 'queue')).toBeNull();
    expect(copyFromEntry({ stem: 's', dir: '/d', json: '[1]' }, 'queue')).toBeNull();
    expect(copyFromEntry(entry({ server_rejection: '' }), 'pending')!.serverRejection).toBeUndefined();
  });

  test.each([
    ['scan_2026-12-15T09_00_00_123Z', 'scan.pdf'],
    ['Prüfung 7_2026-01-02T03_04_05_006Z', 'Prüfung 7.pdf'],
    ['no-time-here', 'no-time-here.pdf'],
  ])('file name of %s is %s', (stem, name) => expect(fileNameOfStem(stem)).toBe(name));

  test('live overlay: uploading, failed with the event error, held while offline', () => {
    const queued = copyFromEntry(entry({}, 'a'), 'queue')!;
    const other = copyFromEntry(entry({}, 'b'), 'queue')!;
    const pending = copyFromEntry(entry({}, 'c'), 'pending')!;
    const uploads = { a: { percent: 30, status: 'uploading' as const, error: null } };
    expect(withLiveStatus([queued, other, pending], uploads, false).map((c) => [c.status, c.uploadPercent])).toEqual([
      ['uploading', 30], ['held', 0], ['review', 0],
    ]);
    expect(withLiveStatus([queued], { a: { percent: 0, status: 'failed', error: 'stalled' } }, true)[0]).toMatchObject({ status: 'failed', uploadError: 'stalled' });
  });
});

describe('reject reasons', () => {
  // The host's own texts for each fault, as the reading commands give them.
  test.each([
    ["could not locate fiducial 'bl' (3 of 4 found)", TEMPLATE, 'template_not_matched', '3 of 4 corner marks found', 'corner_marks'],
    ['failed to align: found 2/4 fiducials', TEMPLATE, 'template_not_matched', '2 of 4 corner marks found', 'corner_marks'],
    ["could not locate fiducial 'tl'", TEMPLATE, 'template_not_matched', 'corner marks not found', 'corner_marks'],
    ['alignment failed', { ...TEMPLATE, fiducials: [] }, 'template_not_matched', undefined, 'corner_marks'],
    ['failed to load pdf: /in/a.pdf: unable to find trailer dictionary while recovering damaged file', TEMPLATE, 'unreadable', 'Not a PDF file, or a damaged one', 'not_a_pdf'],
    ['failed to load pdf: /in/a.pdf: invalid password', TEMPLATE, 'unreadable', 'The PDF is password-protected', 'password_protected'],
    ['failed to load pdf: /in/a.pdf: No such file or directory', TEMPLATE, 'unreadable', 'This PDF could not be read', 'unreadable'],
    ['pdf has no pages', TEMPLATE, 'unreadable', 'The PDF has no pages', 'no_pages'],
    ['failed reading images on first page: missing /XObject entry', TEMPLATE, 'unreadable', 'No scanned page image in this PDF', 'no_page_image'],
    ['no embedded image found on first page', TEMPLATE, 'unreadable', 'No scanned page image in this PDF', 'no_page_image'],
    ['unsupported embedded image filter(s): JPXDecode', TEMPLATE, 'unreadable', 'The scanned page is in an image format the station cannot read', 'unsupported_image'],
    ['unsupported 1-bit image with colour space /Indexed', TEMPLATE, 'unreadable', 'The scanned page is in an image format the station cannot read', 'unsupported_image'],
    ['failed to decode embedded JPEG: bad Huffman table', TEMPLATE, 'unreadable', 'The scanned page image is damaged', 'damaged_image'],
    ["failed reading images on first page: the image stream's data cannot be read", TEMPLATE, 'unreadable', 'The scanned page image is damaged', 'damaged_image'],
    ['embedded image sample buffer (10 bytes) is too short for 100 x 100', TEMPLATE, 'unreadable', 'The scanned page image is damaged', 'damaged_image'],
    ['background task panicked: oops', TEMPLATE, 'unreadable', 'This PDF could not be read', 'unreadable'],
    [null, TEMPLATE, 'unreadable', 'This PDF could not be read', 'unreadable'],
  ])('%s', (text, template, reason, detail, kind) => {
    expect(rejectOf(text, template)).toEqual(detail === undefined ? { reason, kind } : { reason, detail, kind });
  });
});

describe('folder texts', () => {
  test.each([
    ['~/scans', '/home/op/', '/home/op/scans'],
    ['~', 'C:\\Users\\op\\', 'C:/Users/op'],
    ['/srv/in', '/home/op', '/srv/in'],
  ])('%s with home %s expands to %s', (folder, home, expanded) => expect(expandFolder(folder, home)).toBe(expanded));

  test.each([
    ['/home/op', '/home/op', '~'],
    ['/home/op/', '/home/op', '~'],
    ['/home/op/scans/in', '/home/op/', '~/scans/in'],
    ['/home/opera/x', '/home/op', '/home/opera/x'],
    ['C:\\Users\\op\\scans', 'C:\\Users\\op', '~/scans'],
  ])('picked %s (home %s) is stored as %s', (picked, home, stored) => expect(toStoredFolder(picked, home)).toBe(stored));
});
