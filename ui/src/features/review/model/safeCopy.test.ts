import { expect, test } from 'vitest';
import { safeResult } from './safeCopy';

test.each([
  ['null', null, null],
  ['not an object', 'text', null],
  ['an array', [], null],
  ['empty object', {}, { alignment_confidence: 0, fiducials: [], fields: [] }],
  [
    'field without columns, value a number',
    { fields: [{ field_id: 'roll', value: 1234, flagged: true }] },
    { alignment_confidence: 0, fiducials: [], fields: [{ field_id: 'roll', value: '1234', confidence: 0, flagged: true, columns: [] }] },
  ],
  [
    'column without bubbles, bubble without a row',
    { alignment_confidence: 0.9, fiducials: [null, { x_px: 1, y_px: 2 }], fields: [{ field_id: 'a', value: null, columns: [{ bubbles: [{ fill_ratio: 0.5 }] }, {}] }] },
    {
      alignment_confidence: 0.9,
      fiducials: [{ x_px: 1, y_px: 2 }],
      fields: [{ field_id: 'a', value: '', confidence: 0, flagged: false, columns: [
        { column: 0, selected_row: null, bubbles: [] },
        { column: 1, selected_row: null, bubbles: [] },
      ] }],
    },
  ],
])('%s', (_name, input, expected) => {
  expect(safeResult(input)).toEqual(expected);
});
