import { describe, expect, it } from 'vitest';
import { serverCellText } from './serverTableCell';

describe('server table cells', () => {
  const at = new Date('2027-01-03T09:10:33.767Z');
  const local = `${at.getFullYear()}-${String(at.getMonth() + 1).padStart(2, '0')}-${String(at.getDate()).padStart(2, '0')} ${String(at.getHours()).padStart(2, '0')}:${String(at.getMinutes()).padStart(2, '0')}:33`;
  it.each([
    [true, 'text', 'Yes'],
    [false, undefined, 'No'],
    [null, 'date', ''],
    ['2027-01-03T09:10:33.767Z', 'date', local], // ISO time: local date and time
    ['2026-12-15', 'date', '2026-12-15'], // a plain date stays
    ['not a date', 'date', 'not a date'],
    ['2027-01-03T09:10:33.767Z', 'text', '2027-01-03T09:10:33.767Z'], // only typed columns change
    [42, undefined, '42'],
  ])('%j as %s → %j', (value, type, text) => expect(serverCellText(value, type)).toBe(text));
});
