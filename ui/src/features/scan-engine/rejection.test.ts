import { describe, expect, test } from 'vitest';
import { BridgeError, type HostErrorKind, type MarksFound } from '@/platform/bridge';
import { rejectOf } from './rejection';
import { TEMPLATE } from './testing/fakeStation';

describe('reject reasons from the host error kind', () => {
  // The kind decides, whatever the words say: the texts below would be read otherwise.
  test.each([
    ['alignment_failed', { found: 1, total: 4 }, TEMPLATE, 'template_not_matched', '1 of 4 corner marks found', 'corner_marks'],
    ['alignment_failed', undefined, TEMPLATE, 'template_not_matched', 'corner marks not found', 'corner_marks'],
    ['alignment_failed', undefined, { ...TEMPLATE, fiducials: [] }, 'template_not_matched', undefined, 'corner_marks'],
    ['file_not_found', undefined, TEMPLATE, 'unreadable', 'This PDF could not be read', 'unreadable'],
    ['permission_denied', undefined, TEMPLATE, 'unreadable', 'This PDF could not be read', 'unreadable'],
    ['not_a_regular_file', undefined, TEMPLATE, 'unreadable', 'This PDF could not be read', 'unreadable'],
    ['unreadable_pdf', undefined, TEMPLATE, 'unreadable', 'Not a PDF file, or a damaged one', 'not_a_pdf'],
    ['password_protected', undefined, TEMPLATE, 'unreadable', 'The PDF is password-protected', 'password_protected'],
    ['no_pages', undefined, TEMPLATE, 'unreadable', 'The PDF has no pages', 'no_pages'],
    ['no_page_image', undefined, TEMPLATE, 'unreadable', 'No scanned page image in this PDF', 'no_page_image'],
    ['damaged_image', undefined, TEMPLATE, 'unreadable', 'The scanned page image is damaged', 'damaged_image'],
    ['unsupported_image', undefined, TEMPLATE, 'unreadable', 'The scanned page is in an image format the station cannot read', 'unsupported_image'],
  ] as [HostErrorKind, MarksFound | undefined, typeof TEMPLATE, string, string | undefined, string][])(
    '%s %j',
    (kind, marks, template, reason, detail, rejectKind) => {
      const text = 'the fiducial text says 3 of 4, the pdf has no pages';
      const cause = new BridgeError(text, kind, marks);
      expect(rejectOf(text, template, cause)).toEqual(detail === undefined ? { reason, kind: rejectKind } : { reason, detail, kind: rejectKind });
    },
  );

  test('an error of no reading kind is told by its text', () => {
    expect(rejectOf('pdf has no pages', TEMPLATE, new BridgeError('pdf has no pages'))).toEqual({
      reason: 'unreadable', detail: 'The PDF has no pages', kind: 'no_pages',
    });
    expect(rejectOf('boom', TEMPLATE, new BridgeError('boom', 'disk_full')).kind).toBe('unreadable');
  });
});
