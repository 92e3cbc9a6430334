import { describe, expect, test } from 'vitest';
import { checkReferenceMarks, describeFilled, type Command } from './referenceMarks';
import type { Template } from './types';

const template = { page_width: 1, page_height: 1, fiducials: [], fields: [], pages_to_mask: 1, total_sheets: null, b_copy: null } as Template;
const column = (column: number, selected_row: number | null) => ({ column, selected_row });

// A host that records the commands and answers scan_decode with the given fields.
function host(fields: unknown[], failAlign?: string) {
  const calls: [string, Record<string, unknown>][] = [];
  const command: Command = async <T,>(name: string, args: Record<string, unknown>) => {
    calls.push([name, args]);
    if (name === 'scan_align' && failAlign) throw new Error(failAlign);
    return (name === 'scan_decode' ? { fields } : null) as T;
  };
  return { command, calls };
}

describe('reference page marks', () => {
  test('read as the station reads without a blank page', async () => {
    const h = host([]);
    expect(await checkReferenceMarks(h.command, '/r.pdf', template)).toEqual({ kind: 'unmarked' });
    expect(h.calls).toEqual([
      ['scan_extract', { pdfPath: '/r.pdf' }],
      ['scan_align', { pdfPath: '/r.pdf', template }],
      ['scan_decode', { pdfPath: '/r.pdf', template, blankPath: null }],
    ]);
  });

  test.each([
    ['all columns blank', [{ field_id: 'roll', columns: [column(0, null), column(1, null)] }], { kind: 'unmarked' }],
    [
      'filled columns named per field',
      [
        { field_id: 'roll', columns: [column(0, 3), column(1, null), column(2, 0)] },
        { field_id: 'paper', columns: [column(0, null)] },
      ],
      { kind: 'marked', fields: [{ field_id: 'roll', columns: [0, 2] }] },
    ],
  ])('%s', async (_name, fields, expected) => {
    expect(await checkReferenceMarks(host(fields).command, '/r.pdf', template)).toEqual(expected);
  });

  test('alignment failing makes the page unreadable and still drops the scan session', async () => {
    const h = host([], "could not locate fiducial 'tl'");
    expect(await checkReferenceMarks(h.command, '/r.pdf', template)).toEqual({ kind: 'unreadable', error: "could not locate fiducial 'tl'" });
    expect(h.calls.map(([n]) => n)).toEqual(['scan_extract', 'scan_align', 'scan_decode']);
  });

  test('the warning names fields and columns from 1', () => {
    expect(describeFilled([{ field_id: 'roll', columns: [0, 2] }, { field_id: 'paper', columns: [4] }])).toBe('roll (columns 1, 3), paper (column 5)');
  });
});
