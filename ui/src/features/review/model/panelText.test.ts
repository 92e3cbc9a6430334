import { describe, expect, test } from 'vitest';
import { duplicateWarning, fieldWarning, figures } from './panelText';
import type { OverlayProblem } from './overlay';
import { result } from '../testing/fixtures';

const dbl = (column: number, ...labels: string[]): OverlayProblem => ({
  kind: 'double',
  column,
  candidates: labels.map((label, row) => ({ row, label })),
});
const blank = (column: number): OverlayProblem => ({ kind: 'blank', column });

describe('warning box of a flagged field', () => {
  test.each([
    [[dbl(2, '3', '8')], 'Double mark in Roll Number', 'Column 3 has bubbles 3 and 8 filled. Look at the highlighted column and pick the digit the student meant.'],
    [[dbl(0, '1', '4', '7')], 'Double mark in Roll Number', 'Column 1 has bubbles 1 and 4 and 7 filled. Look at the highlighted column and pick the digit the student meant.'],
    [[blank(4)], 'Nothing marked in Roll Number', 'Column 5 has no bubble filled. Check the highlighted column and type the digit if you can read it.'],
    [[], 'Roll Number was hard to read', 'Check the value against the sheet and correct it if needed.'],
    [[blank(0), dbl(1, '2', '3')], 'Nothing marked in Roll Number', 'Column 1 has no bubble filled. Check the highlighted column and type the digit if you can read it. 1 more column need a look too.'],
    [[blank(0), blank(1), blank(5)], 'Nothing marked in Roll Number', 'Column 1 has no bubble filled. Check the highlighted column and type the digit if you can read it. 2 more columns need a look too.'],
  ])('%o', (problems, title, text) => {
    expect(fieldWarning('Roll Number', problems)).toEqual({ title, text });
  });
});

test.each([
  [1, 'Matches 1 uploaded copy. Compare them before sending this one.'],
  [3, 'Matches 3 uploaded copies. Compare them before sending this one.'],
])('duplicate box for %i', (n, text) => expect(duplicateWarning(n).text).toBe(text));

test.each([
  [null, 0, ['—', false], ['No match', false]],
  [result([], { alignment_confidence: 0.746 }), 2, ['75%', false], ['Matches 2', true]],
  [result([], { alignment_confidence: 0.744 }), 0, ['74%', true], ['No match', false]],
])('figures %#', (res, dups, alignment, duplicate) => {
  const [a, d] = figures(res, dups);
  expect([a.value, a.warn]).toEqual(alignment);
  expect([d.value, d.warn]).toEqual(duplicate);
});
