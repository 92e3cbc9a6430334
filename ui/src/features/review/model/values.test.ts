import { describe, expect, test } from 'vitest';
import { blockingProblem, changedValues, problemTarget, typedValue, withChoice } from './values';
import { field, result } from '../testing/fixtures';

const label = (id: string) => ({ roll: 'Roll Number', paper: 'Question Paper ID' })[id] ?? id;
const templateFields = [
  { id: 'roll', columns: 4 },
  { id: 'paper', columns: 2 },
];

describe('editing a value', () => {
  test.each([
    // value, columns, column, label → new value
    ['1_34', 4, 1, '2', '1234'],
    ['12', 4, 3, '7', '12_7'], // padded with "_" up to the column count
    ['', 3, 0, '9', '9__'],
    ['1234', 4, 0, '5', '5234'], // a choice replaces what the column held
    ['1?34', 4, 1, 'A', '1A34'], // row labels need not be digits
  ])('choosing %j (%i columns) col %i = %s gives %j', (value, columns, col, choice, expected) => {
    expect(withChoice(value, columns, col, choice)).toBe(expected);
  });

  test.each([
    [' 12 3', 4, '123'],
    ['1\t2\n34', 4, '1234'],
    ['123456', 4, '1234'], // at most one character per column
    ['', 4, ''],
  ])('typing %j in %i columns keeps %j', (typed, columns, expected) => {
    expect(typedValue(typed, columns)).toBe(expected);
  });
});

describe('blocking problem', () => {
  const clean = result([field('roll', '1234'), field('paper', '77')]);
  test.each([
    ['no result', null, false, {}, 'This copy could not be read.'],
    ['page count mismatch', clean, true, {}, 'This scan is missing pages. Rescan the copy, then reject this one.'],
    ['all read', clean, false, {}, null],
    ['one "_"', result([field('roll', '12_4'), field('paper', '77')]), false, {}, 'Roll Number: column 3 still needs a digit.'],
    ['"?" and blank', result([field('roll', '1? 4'), field('paper', '77')]), false, {}, 'Roll Number: 2 columns still need a digit.'],
    ['short value counts missing columns', result([field('roll', '12'), field('paper', '77')]), false, {}, 'Roll Number: 2 columns still need a digit.'],
    ['first field in result order wins', result([field('paper', '7_'), field('roll', '_234')]), false, {}, 'Question Paper ID: column 2 still needs a digit.'],
    ['an edit fixes it', result([field('roll', '12_4'), field('paper', '77')]), false, { roll: '1234' }, null],
    ['an edit can break it', clean, false, { paper: '7' }, 'Question Paper ID: column 2 still needs a digit.'],
    // A field the template lost counts by its own columns; extra characters beyond them are ignored.
    ['field not in template', result([field('extra', '1_', [[0.9], [0.1]])]), false, {}, 'extra: column 2 still needs a digit.'],
    ['beyond the template columns', result([field('paper', '77__')]), false, {}, null],
  ])('%s', (_name, res, mismatch, edits, expected) => {
    expect(blockingProblem({ result: res, pageCountMismatch: mismatch, templateFields, edits, label })).toBe(expected);
  });

  test('a result without fields blocks nothing', () => {
    const bare = { alignment_confidence: 0.9, fiducials: [] } as unknown as Parameters<typeof blockingProblem>[0]['result'];
    expect(blockingProblem({ result: bare, pageCountMismatch: false, templateFields, edits: {}, label })).toBeNull();
  });
});

test('changed values leave out edits equal to the read value', () => {
  const res = result([field('roll', '1234'), field('paper', '77')]);
  expect(changedValues(res, { roll: '1234', paper: '78', gone: '1' })).toEqual({ paper: '78' });
});

describe('the first problem column (Alt+F)', () => {
  const f = (fieldId: string, value: string, columns: number, flagged = false, problemColumns: number[] = []) =>
    ({ fieldId, value, columns, flagged, problemColumns });
  test.each([
    ['nothing flagged, all read', [f('roll', '1234', 4)], null],
    ['the double-marked column still "_"', [f('roll', '12_4', 4, true, [2])], { fieldId: 'roll', column: 2 }],
    // Fixed: the caret moves on to the next column that needs a digit, in another field.
    ['after the first is fixed, the next', [f('roll', '1234', 4, true, [2]), f('paper', '7_', 2, true, [1])], { fieldId: 'paper', column: 1 }],
    ['two blanks in one field: the first', [f('roll', '1__4', 4, true, [1, 2])], { fieldId: 'roll', column: 1 }],
    ['a short value: the first missing column', [f('roll', '12', 4)], { fieldId: 'roll', column: 2 }],
    ['all read: the first problem of the first flagged field', [f('roll', '1234', 4), f('paper', '77', 2, true, [1])], { fieldId: 'paper', column: 1 }],
    ['flagged without problem columns: its start', [f('roll', '1234', 4, true)], { fieldId: 'roll', column: 0 }],
  ])('%s', (_name, fields, expected) => {
    expect(problemTarget(fields)).toEqual(expected);
  });
});
