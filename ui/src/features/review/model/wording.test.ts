// The copy wording every list shares (column problems, review reason, what happened, checks), as
// the drawer, the feed and the history see it.
import { describe, expect, test } from 'vitest';
import { columnProblems, copyChecks, reviewReason, whatHappened } from '@/features/console';
import type { Template } from '@/features/scan-engine';
import { column, copy, field, result } from '../testing/fixtures';

const template: Template = {
  fiducials: [{}, {}, {}],
  fields: [
    { id: 'roll', columns: 3, system_label: 'roll_number', labels: ['0', '1', '2', '3'] },
    { id: 'paper', columns: 2, labels: ['A', 'B', 'C', 'D'] },
  ],
};
const rollField = template.fields![0];

describe('column problems', () => {
  test.each([
    ['unflagged field has none', [[0.1, 0.1]], false, []],
    ['no bubbles: blank', [[]], true, [{ kind: 'blank', column: 0 }]],
    ['darkest below 0.35: blank', [[0.34, 0.2]], true, [{ kind: 'blank', column: 0 }]],
    ['darkest at 0.35, alone: no problem', [[0.35, 0.1]], true, []],
    ['second within 0.15: double', [[0.8, 0.1, 0.66]], true, [{ kind: 'double', column: 0, candidates: [{ row: 0, label: '0' }, { row: 2, label: '2' }] }]],
    ['second exactly 0.15 below: no problem', [[0.75, 0.5]], true, []], // 0.75 - 0.5 is not < 0.15
    ['three candidates in row order', [[0.8, 0.9, 0.1, 0.85]], true, [{ kind: 'double', column: 0, candidates: [{ row: 0, label: '0' }, { row: 1, label: '1' }, { row: 3, label: '3' }] }]],
    ['each column on its own', [[0.9, 0.1], [0.1, 0.1], [0.6, 0.6]], true, [
      { kind: 'blank', column: 1 },
      { kind: 'double', column: 2, candidates: [{ row: 0, label: '0' }, { row: 1, label: '1' }] },
    ]],
  ])('%s', (_name, fills, flagged, expected) => {
    expect(columnProblems(field('roll', '', fills as number[][], flagged as boolean), rollField)).toEqual(expected);
  });

  test('row labels: the template\'s label at the row, else the row number', () => {
    const f = field('roll', '', [], true);
    f.columns = [column(0, [0.1, 0.1, 0.1, 0.1, 0.1, 0.9, 0.85])];
    expect(columnProblems(f, rollField)[0]).toMatchObject({ candidates: [{ row: 5, label: '5' }, { row: 6, label: '6' }] });
    expect(columnProblems(f, { id: 'roll', columns: 1, labels: ['a', 'b', 'c', 'd', 'e', 'X', 'Y'] })[0]).toMatchObject({
      candidates: [{ label: 'X' }, { label: 'Y' }],
    });
  });
});

describe('review reason', () => {
  const dbl = field('roll', '1_3', [[0.1, 0.9], [0.8, 0.85], [0.1, 0.1, 0.1, 0.9]], true);
  const blank = field('paper', 'A_', [[0.9], [0.1]], true);
  const hard = field('roll', '123', [[0.1, 0.9]], true);
  test.each([
    ['server refusal first', { serverRejection: 'Roll number not enrolled', pageCountMismatch: true, result: result([dbl]) }, 'Lumora refused it: Roll number not enrolled'],
    ['then missing pages', { pageCountMismatch: true, result: result([dbl]) }, 'Fewer pages than this paper should have'],
    ['double mark', { result: result([field('paper', 'AB'), dbl]) }, 'Two bubbles filled in Roll Number, column 2'],
    ['blank, label from the field id', { result: result([blank, dbl]) }, 'Nothing marked in Paper, column 2'],
    ['flagged without a problem column', { result: result([hard]) }, 'Roll Number was hard to read'],
    ['duplicate', { duplicateCount: 2, result: result([field('roll', '123')]) }, 'Same IDs as a copy already uploaded'],
    ['otherwise', { result: result([field('roll', '123')]) }, 'Held for a quick check'],
  ])('%s', (_name, extra, expected) => {
    expect(reviewReason(copy('s', extra), template)).toBe(expected);
  });

  test('a field the template lacks is named by its id', () => {
    expect(reviewReason(copy('s', { result: result([field('extra', '1', [[0.1]], true)]) }), template)).toBe('Nothing marked in extra, column 1');
  });
});

describe('what happened', () => {
  test.each([
    ['uploading', {}, 'Uploading'],
    ['uploaded', { uploadAttempts: 0 }, 'Read cleanly · uploaded'],
    ['uploaded', { uploadAttempts: 1 }, 'Read cleanly · uploaded after a retry'],
    ['held', {}, 'Read cleanly · waiting for connection'],
    ['failed', { uploadAttempts: 1 }, 'Upload failed · retry 1 of 3'],
    ['failed', { uploadAttempts: 2 }, 'Upload failed · retry 2 of 3'],
    ['failed', { uploadAttempts: 3 }, 'Upload keeps failing · retrying every 30 seconds'],
    ['queued', {}, 'Read cleanly · in queue'],
    ['review', { duplicateCount: 1, result: result([]) }, 'Same IDs as a copy already uploaded'],
    ['rejected', { rejectReason: 'template_not_matched', rejectDetail: '2 of 4 corner marks' }, 'Template not matched: 2 of 4 corner marks'],
    ['rejected', { rejectReason: 'template_not_matched' }, 'Template not matched'],
    ['rejected', { rejectReason: 'too_few_pages' }, 'Fewer pages than this paper should have'],
    ['rejected', { rejectReason: 'unreadable', rejectDetail: 'failed to load pdf: broken' }, 'failed to load pdf: broken'],
    ['rejected', { rejectReason: 'unreadable' }, 'This PDF could not be read'],
    ['rejected', { rejectReason: 'rejected_by_reviewer' }, 'Rejected during review'],
  ] as const)('%s %o', (status, extra, expected) => {
    expect(whatHappened(copy('s', { status, ...extra }), template)).toBe(expected);
  });
});

describe('checks', () => {
  const rows = (c: ReturnType<typeof copy>) => copyChecks(c, template).map((r) => [r.label, r.value, r.state]);

  test('without a result', () => {
    expect(rows(copy('s', { status: 'rejected', rejectDetail: '1 of 3 corner marks' }))).toEqual([
      ['Corner marks', '1 of 3 corner marks', 'fail'],
      ['Template match', 'Not read', 'fail'],
      ['Roll Number', 'Not read', 'fail'],
      ['Paper', 'Not read', 'fail'],
      ['Duplicate check', 'Skipped', 'wait'],
      ['Upload', 'Not sent', 'fail'],
    ]);
    expect(rows(copy('s', { status: 'rejected' }))[0]).toEqual(['Corner marks', 'Not found', 'fail']);
  });

  test('with a result in review', () => {
    const res = result(
      [field('roll', '1_3', [[0.1, 0.9], [0.8, 0.85]], true), field('paper', 'AB'), field('x', '', [[0.1]], true), field('y', '5', [[0.1, 0.9]], true)],
      { alignment_confidence: 0.744, fiducials: [{ x_px: 1, y_px: 1 }, { x_px: 2, y_px: 2 }] },
    );
    expect(rows(copy('s', { status: 'review', result: res, duplicateCount: 1 }))).toEqual([
      ['Corner marks', '2 of 3 found', 'warn'],
      ['Template match', '74% aligned', 'warn'],
      ['Roll Number', '2 marks in column 2', 'warn'],
      ['Paper', 'Read · 2 digits', 'ok'],
      ['x', 'Column 1 blank', 'warn'],
      ['y', 'Hard to read', 'warn'],
      ['Duplicate check', 'Matches 1 uploaded copy', 'warn'],
      ['Upload', 'Held until fixed', 'warn'],
    ]);
  });

  test.each([
    ['uploaded', 'Uploaded', 'ok'],
    ['failed', 'Upload failed', 'fail'],
    ['rejected', 'Not sent', 'fail'],
    ['queued', 'Queued', 'wait'],
    ['held', 'Saved locally', 'wait'],
    ['uploading', 'Uploading', 'wait'],
  ] as const)('upload row of a %s copy with a clean result', (status, value, state) => {
    const res = result([field('roll', '123')], { fiducials: [{ x_px: 0, y_px: 0 }, { x_px: 0, y_px: 0 }, { x_px: 0, y_px: 0 }], alignment_confidence: 0.75 });
    const all = rows(copy('s', { status, result: res, duplicateCount: 3 }));
    expect(all[0]).toEqual(['Corner marks', '3 of 3 found', 'ok']);
    expect(all[1]).toEqual(['Template match', '75% aligned', 'ok']);
    expect(all.at(-2)).toEqual(['Duplicate check', 'Matches 3 uploaded copies', 'warn']);
    expect(all.at(-1)).toEqual(['Upload', value, state]);
  });
});
