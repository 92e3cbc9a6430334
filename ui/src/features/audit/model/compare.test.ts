import { describe, expect, it } from 'vitest';
import { compareKeying, correctionOf } from './compare';

const fields = [
  { field_id: 'roll', value: '00123456' },
  { field_id: 'booklet', value: '4711' },
];

describe('blind re-keying comparison', () => {
  it.each([
    ['typed as read', { roll: '00123456', booklet: '4711' }, true, { roll: [], booklet: [] }],
    ['blanks in what was typed do not count', { roll: ' 0012 3456 ', booklet: '4711' }, true, { roll: [], booklet: [] }],
    ['one column differs', { roll: '00123496', booklet: '4711' }, false, { roll: [6], booklet: [] }],
    ['a leading zero left out shifts every column after it', { roll: '0123456', booklet: '4711' }, false, { roll: [1, 2, 3, 4, 5, 6, 7], booklet: [] }],
    ['a field left empty differs in every column', { roll: '00123456' }, false, { roll: [], booklet: [0, 1, 2, 3] }],
    ['a character more differs in that column', { roll: '00123456', booklet: '47110' }, false, { roll: [], booklet: [4] }],
  ])('%s', (_name, typed, agree, columns) => {
    const comparison = compareKeying(fields, typed as Record<string, string>);
    expect(comparison.agree).toBe(agree);
    expect(Object.fromEntries(comparison.fields.map((f) => [f.fieldId, f.columns]))).toEqual(columns);
  });

  it('keeps the reading and the typed value side by side, and corrects only the fields that differ', () => {
    const comparison = compareKeying(fields, { roll: '00123496', booklet: '4711' });
    expect(comparison.fields[0]).toEqual({ fieldId: 'roll', reading: '00123456', typed: '00123496', agree: false, columns: [6] });
    expect(correctionOf(comparison)).toEqual({ roll: '00123496' });
  });

  it('compares a reading with unread characters as it stands', () => {
    const comparison = compareKeying([{ field_id: 'roll', value: '12_4' }], { roll: '1234' });
    expect(comparison.fields[0].columns).toEqual([2]);
  });
});
