import { describe, expect, test } from 'vitest';
import { columnProblems, copyChecks, fieldLabel, isDuplicateOnly, rejectReasonText, reviewReason, whatHappened } from './copyText';
import { column, copy, field, template } from './testCopies';

describe('field labels', () => {
  test.each([
    ['roll', 'Roll Number'], // system label
    ['booklet', 'Booklet'], // no system label: its own id, readable
    ['missing', 'missing'], // not in the template: its id
  ])('%s → %s', (id, label) => expect(fieldLabel(template, id)).toBe(label));
  test.each([
    ['booklet_number', 'Booklet number'],
    ['hall-ticket.no', 'Hall ticket no'],
    ['2', 'Field 2'], // an id of digits says nothing: the position
    ['__', 'Field 2'],
  ])('a field with the id %j is labelled %j', (id, label) => {
    const t = { fields: [{ id: 'roll', columns: 1 }, { id, columns: 1 }] };
    expect(fieldLabel(t, id)).toBe(label);
  });
});

describe('column problems of a flagged field', () => {
  const booklet = template.fields![1];
  test('a blank column, a double mark named by row labels in row order, and a clear column', () => {
    const reading = field('booklet', '_B', true, [column(0, [0.2, 0.1, 0.3]), column(1, [0.7, 0.05, 0.8]), column(2, [0.9, 0.1, 0.2])]);
    expect(columnProblems(reading, booklet)).toEqual([
      { kind: 'blank', column: 0 },
      { kind: 'double', column: 1, candidates: [{ row: 0, label: 'A' }, { row: 2, label: 'C' }] },
    ]);
  });
  test('three candidates within 0.15 of the darkest are all offered; an unflagged field has none', () => {
    const reading = field('roll', '1', true, [column(0, [0.8, 0.7, 0.75, 0.1])]);
    expect(columnProblems(reading)[0]).toMatchObject({ kind: 'double', candidates: [{ label: '0' }, { label: '1' }, { label: '2' }] });
    expect(columnProblems({ ...reading, flagged: false })).toEqual([]);
  });
});

describe('review reason, first that applies', () => {
  const flaggedDouble = field('roll', '1_3', true, [column(0, [0.9, 0.1]), column(1, [0.8, 0.85])]);
  const flaggedClear = field('roll', '123', true, [column(0, [0.9, 0.1])]);
  const result = (fields = [flaggedDouble]) => ({ alignment_confidence: 0.9, fiducials: [], fields });
  test.each([
    ['server refusal', copy({ status: 'review', serverRejection: 'Bad roll', pageCountMismatch: true }), 'Lumora refused it: Bad roll'],
    ['missing pages', copy({ status: 'review', pageCountMismatch: true, result: result() }), 'Fewer pages than this paper should have'],
    ['double mark', copy({ status: 'review', result: result() }), 'Two bubbles filled in Roll Number, column 2'],
    ['flagged but clear', copy({ status: 'review', result: result([flaggedClear]) }), 'Roll Number was hard to read'],
    ['duplicate', copy({ status: 'review', duplicateCount: 2 }), 'Same IDs as a copy already uploaded'],
    ['nothing found', copy({ status: 'review' }), 'Held for a quick check'],
  ])('%s', (_name, c, text) => expect(reviewReason(c, template)).toBe(text));
});

describe('what happened', () => {
  test.each([
    [copy({ status: 'queued' }), 'Read cleanly · in queue'],
    [copy({ status: 'held' }), 'Read cleanly · waiting for connection'],
    [copy({ status: 'uploading' }), 'Uploading'],
    [copy({ status: 'uploaded' }), 'Read cleanly · uploaded'],
    [copy({ status: 'uploaded', uploadAttempts: 1 }), 'Read cleanly · uploaded after a retry'],
    [copy({ status: 'failed', uploadAttempts: 2 }), 'Upload failed · retry 2 of 3'],
    [copy({ status: 'failed', uploadAttempts: 3 }), 'Upload keeps failing · retrying every 30 seconds'],
    [copy({ status: 'rejected', rejectReason: 'template_not_matched', rejectDetail: '2 of 4 corner marks' }), 'Template not matched: 2 of 4 corner marks'],
    [copy({ status: 'rejected', rejectReason: 'unreadable' }), 'This PDF could not be read'],
    [copy({ status: 'rejected', rejectReason: 'rejected_by_reviewer' }), 'Rejected during review'],
  ])('%# %s', (c, text) => expect(whatHappened(c, template)).toBe(text));

  test('reject reason texts without detail', () => {
    expect(rejectReasonText({ rejectReason: 'template_not_matched' })).toBe('Template not matched');
    expect(rejectReasonText({ rejectReason: 'too_few_pages' })).toBe('Fewer pages than this paper should have');
  });
});

describe('checks of a copy', () => {
  test('a clean queued copy', () => {
    expect(copyChecks(copy(), template).map((c) => [c.label, c.value, c.state])).toEqual([
      ['Corner marks', '4 of 4 found', 'ok'],
      ['Template match', '93% aligned', 'ok'],
      ['Roll Number', 'Read · 3 digits', 'ok'],
      ['Booklet', 'Read · 2 digits', 'ok'],
      ['Duplicate check', 'No match', 'ok'],
      ['Upload', 'Queued', 'wait'],
    ]);
  });
  test('a copy in review with a blank column, a weak alignment and one duplicate', () => {
    const c = copy({
      status: 'review',
      duplicateCount: 1,
      result: { alignment_confidence: 0.7, fiducials: [{ x_px: 0, y_px: 0 }], fields: [field('roll', '_23', true, [column(0, [0.1, 0.2])])] },
    });
    expect(copyChecks(c, template).map((x) => [x.value, x.state])).toEqual([
      ['1 of 4 found', 'warn'],
      ['70% aligned', 'warn'],
      ['Column 1 blank', 'warn'],
      ['Matches 1 uploaded copy', 'warn'],
      ['Held until fixed', 'warn'],
    ]);
  });
  test('an unread copy fails every check but the duplicate one, which is skipped', () => {
    const c = copy({ status: 'rejected', result: null, rejectDetail: '1 of 4 corner marks' });
    expect(copyChecks(c, template).map((x) => [x.label, x.value, x.state])).toEqual([
      ['Corner marks', '1 of 4 corner marks', 'fail'],
      ['Template match', 'Not read', 'fail'],
      ['Roll Number', 'Not read', 'fail'],
      ['Booklet', 'Not read', 'fail'],
      ['Duplicate check', 'Skipped', 'wait'],
      ['Upload', 'Not sent', 'fail'],
    ]);
  });
});

test('duplicate-only: in review, a match, and nothing else wrong', () => {
  expect(isDuplicateOnly(copy({ status: 'review', duplicateCount: 1 }))).toBe(true);
  expect(isDuplicateOnly(copy({ status: 'review', duplicateCount: 1, pageCountMismatch: true }))).toBe(false);
  expect(isDuplicateOnly(copy({ status: 'review', duplicateCount: 1, serverRejection: 'x' }))).toBe(false);
  expect(isDuplicateOnly(copy({ status: 'queued', duplicateCount: 1 }))).toBe(false);
});
