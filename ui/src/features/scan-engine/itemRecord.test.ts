import { describe, expect, test } from 'vitest';
import { FakeHost } from '@/platform/testing/fakeHost';
import { copyFromEntry } from './copies';
import { editRecord, maskArgs, maskConfigOf, parseRecord, readRecord, recordPathOf, rejectedRecord, type RecordHead } from './itemRecord';
import { decodeResult, TEMPLATE } from './testing/fakeStation';

const head: RecordHead = {
  scanningWindowFormat: 'session-1',
  scannedAt: '2026-12-15T09:00:00.000Z',
  scannedBy: 'demo',
  maskConfig: maskConfigOf({ ...TEMPLATE, total_sheets: 4, b_copy: { pages_to_mask: 0.5, mask_position: 'top', pages_per_b_copy: 2 } }),
};

describe('item record', () => {
  test('a record as filed reads back as the copy the console lists, and its mask_config as the masking arguments', () => {
    const read = copyFromEntry({ stem: 'a_1', dir: '/out/pending/W/F/a_1', json: readRecord(head, decodeResult(true), true, 2) }, 'pending')!;
    expect(read).toMatchObject({ scanningWindowFormat: 'session-1', scannedBy: 'demo', pageCountMismatch: true, duplicateCount: 2, status: 'review' });
    expect(read.result?.fields[0].flagged).toBe(true);
    const rejected = copyFromEntry({ stem: 'b_1', dir: '/out/rejected/W/F/b_1', json: rejectedRecord(head, { reason: 'unreadable', detail: 'The PDF has no pages', kind: 'no_pages' }, 'x has no pages') }, 'rejected')!;
    expect(rejected).toMatchObject({ result: null, rejectReason: 'unreadable', rejectDetail: 'The PDF has no pages', rejectKind: 'no_pages' });
    expect(maskArgs('/a.pdf', parseRecord(readRecord(head, decodeResult(), false, 0))!.mask_config)).toEqual({
      pdfPath: '/a.pdf', pagesToMask: 1, totalSheets: 4, bCopy: { pagesToMask: 0.5, maskPosition: 'top', pagesPerBCopy: 2 },
    });
  });

  test.each(['', 'null', '[1]', '"text"', '{oops'])('%j is no record', (text) => {
    expect(parseRecord(text)).toBeNull();
  });

  test('an edit is written back whole only when it changed the record', async () => {
    const host = new FakeHost();
    host.item('a_1', 'pending', { duplicate_count: 1, note: 'kept' });
    const path = recordPathOf('/out/pending/DEC26/SEM-END/a_1', 'a_1');
    await editRecord(host.commands, path, () => false);
    await editRecord(host.commands, path, (record) => ((record.duplicate_count = 0), true));
    expect(host.calls.map((c) => c.command)).toEqual(['read_json', 'read_json', 'write_json']);
    expect(host.items.get('a_1')!.record).toEqual({ duplicate_count: 0, note: 'kept' });
  });
});
