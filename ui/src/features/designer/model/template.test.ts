import { describe, expect, test } from 'vitest';
import { buildTemplate, loadTemplate, templateProblems } from './template';
import { initialState } from './designer';
import type { DesignerState, GridDraft } from './types';

const grid = (p: Partial<GridDraft> = {}): GridDraft => ({
  id: 'roll_number',
  columns: 6,
  rows: 10,
  bubble_width: 30,
  top_left: { x: 100, y: 200 },
  bottom_right: { x: 350, y: 650 },
  labels: ['0', '1'],
  system_label: 'roll_number',
  ...p,
});

const complete = (p: Partial<DesignerState> = {}): DesignerState => ({
  ...initialState(),
  pageWidth: 1654,
  pageHeight: 2339,
  fiducials: [
    { id: 'tl', error_zone: 40, point: { x: 190, y: 190 } },
    { id: 'tr', error_zone: 40, point: { x: 1464, y: 190 } },
    { id: 'bl', error_zone: 40, point: { x: 190, y: 2149 } },
  ],
  fields: [grid()],
  ...p,
});

describe('template produced', () => {
  test('keys in the saved order, each record in its own order', () => {
    const t = buildTemplate(complete({ total_sheets: 4, bCopyOn: true, b_copy: { pages_to_mask: 0.5, mask_position: 'bottom', pages_per_b_copy: 2 } }))!;
    expect(Object.keys(t)).toEqual(['page_width', 'page_height', 'fiducials', 'fields', 'pages_to_mask', 'total_sheets', 'b_copy']);
    expect(Object.keys(t.fiducials[0])).toEqual(['id', 'x', 'y', 'error_zone']);
    expect(Object.keys(t.fields[0])).toEqual(['type', 'id', 'columns', 'rows', 'bubble_width', 'top_left', 'bottom_right', 'labels', 'system_label']);
    expect(Object.keys(t.b_copy!)).toEqual(['pages_to_mask', 'mask_position', 'pages_per_b_copy']);
    expect(t.fields[0].type).toBe('digit_grid');
    expect(t.fiducials[0]).toEqual({ id: 'tl', x: 190, y: 190, error_zone: 40 });
  });

  test('B copy switch off saves b_copy as null and keeps the values entered', () => {
    const s = complete({ bCopyOn: false, b_copy: { pages_to_mask: 0.3, mask_position: 'top', pages_per_b_copy: 3 } });
    expect(buildTemplate(s)!.b_copy).toBeNull();
    expect(buildTemplate(s)!.total_sheets).toBeNull();
    expect(s.b_copy!.pages_to_mask).toBe(0.3);
  });

  const fid = (id: string) => ({ id, error_zone: 40, point: { x: 1, y: 1 } });
  test.each<[string, Partial<DesignerState>, string]>([
    ['no scan loaded (page size 0)', { pageWidth: 0, pageHeight: 0 }, 'Load a reference scan'],
    ['two fiducials only', { fiducials: [fid('a'), fid('b')] }, 'Add at least 3 fiducials'],
    ['a fiducial without its point', { fiducials: [fid('a'), fid('b'), { id: 'c', error_zone: 40, point: null }] }, 'Set the point of c'],
    ['no grid', { fields: [] }, 'Add at least one bubble grid'],
    ['a grid without its bottom-right corner', { fields: [grid({ bottom_right: null })] }, 'Set the bottom-right bubble of roll_number'],
    ['a grid without an id', { fields: [grid({ id: ' ' })] }, 'Give grid 1 a field ID'],
    ['zero columns', { fields: [grid({ columns: 0 })] }, 'Columns of roll_number must be from 1 to 100'],
    ['1000 rows', { fields: [grid({ rows: 1000 })] }, 'Rows of roll_number must be from 1 to 100'],
    ['duplicate field ids', { fields: [grid(), grid()] }, 'Field ID roll_number is used twice'],
    ['more row labels than rows', { fields: [grid({ rows: 2, labels: ['0', '1', '2'] })] }, 'roll_number has 3 row labels for 2 rows'],
    ['pages to mask 0', { pages_to_mask: 0 }, 'Pages to Mask must be at least 1'],
    ['pages to mask emptied', { pages_to_mask: null }, 'Pages to Mask must be at least 1'],
    ['B copy fraction empty', { bCopyOn: true, b_copy: { pages_to_mask: null, mask_position: 'top', pages_per_b_copy: 1 } }, 'Mask Fraction must be above 0 and at most 1'],
    ['B copy fraction 0', { bCopyOn: true, b_copy: { pages_to_mask: 0, mask_position: 'top', pages_per_b_copy: 1 } }, 'Mask Fraction must be above 0 and at most 1'],
    ['B copy fraction above 1', { bCopyOn: true, b_copy: { pages_to_mask: 1.2, mask_position: 'top', pages_per_b_copy: 1 } }, 'Mask Fraction must be above 0 and at most 1'],
    ['B copy pages 0', { bCopyOn: true, b_copy: { pages_to_mask: 0.5, mask_position: 'top', pages_per_b_copy: 0 } }, 'Pages per B Copy must be at least 1'],
  ])('incomplete: %s', (_name, change, problem) => {
    const s = complete(change);
    expect(buildTemplate(s)).toBeNull();
    expect(templateProblems(s)).toContain(problem);
  });

  // An empty list would name no row: the station could only read "?" or "_" for every mark.
  test.each<[string, string[], string[] | null]>([
    ['Row Labels left empty saves no list: decimal rows', [], null],
    ['typed labels are saved as typed', ['A', 'B', 'C'], ['A', 'B', 'C']],
  ])('%s', (_name, labels, saved) => {
    const t = buildTemplate(complete({ fields: [grid({ labels })] }))!;
    expect(t.fields[0].labels).toEqual(saved);
    // Loaded back for editing, the field shows the same labels and saves the same list again.
    const loaded = loadTemplate(JSON.parse(JSON.stringify(t)));
    expect(loaded.fields[0].labels).toEqual(labels);
    expect(buildTemplate(complete({ ...loaded }))!.fields[0].labels).toEqual(saved);
  });

  test('complete: labels shorter than the rows, one column, B copy fraction exactly 1', () => {
    const s = complete({ fields: [grid({ columns: 1, labels: [] })], bCopyOn: true, b_copy: { pages_to_mask: 1, mask_position: 'top', pages_per_b_copy: 1 } });
    expect(templateProblems(s)).toEqual([]);
    expect(buildTemplate(s)).not.toBeNull();
  });
});

describe('loading a stored template', () => {
  test('a well-typed template comes back as the same template', () => {
    const saved = buildTemplate(complete({ total_sheets: 2 }))!;
    const loaded = loadTemplate(JSON.parse(JSON.stringify(saved)));
    expect(loaded.wrongTypes).toEqual([]);
    const again = buildTemplate(complete({ ...loaded }));
    expect(again).toEqual(saved);
  });

  test.each<[string, unknown, (l: ReturnType<typeof loadTemplate>) => unknown, unknown, string[]]>([
    ['x as text holding a number', { fiducials: [{ id: 'a', x: '190', y: 5, error_zone: 40 }] }, (l) => l.fiducials[0].point, { x: 190, y: 5 }, []],
    ['x as a word', { fiducials: [{ id: 'a', x: 'left', y: 5, error_zone: 40 }] }, (l) => l.fiducials[0].point, { x: 0, y: 5 }, ['fiducials[0].x']],
    ['error zone missing', { fiducials: [{ id: 'a', x: 1, y: 2 }] }, (l) => l.fiducials[0].error_zone, 0, ['fiducials[0].error_zone']],
    ['id as a number', { fiducials: [{ id: 7, x: 1, y: 2, error_zone: 1 }] }, (l) => l.fiducials[0].id, '7', ['fiducials[0].id']],
    ['columns as 6.5', { fields: [{ id: 'f', columns: 6.5, rows: 10, bubble_width: 30, top_left: { x: 1, y: 1 }, bottom_right: { x: 2, y: 2 } }] }, (l) => l.fields[0].columns, null, ['fields[0].columns']],
    ['rows as text', { fields: [{ id: 'f', columns: 6, rows: '10', bubble_width: 30, top_left: { x: 1, y: 1 }, bottom_right: { x: 2, y: 2 } }] }, (l) => l.fields[0].rows, null, ['fields[0].rows']],
    ['corner missing', { fields: [{ id: 'f', columns: 6, rows: 10, bubble_width: 30, top_left: { x: 1, y: 1 } }] }, (l) => l.fields[0].bottom_right, { x: 0, y: 0 }, ['fields[0].bottom_right.x', 'fields[0].bottom_right.y']],
    ['labels absent, system label absent', { fields: [{ id: 'f', columns: 1, rows: 1, bubble_width: 1, top_left: { x: 1, y: 1 }, bottom_right: { x: 1, y: 1 } }] }, (l) => [l.fields[0].labels, l.fields[0].system_label], [[], null], []],
    ['labels as text', { fields: [{ id: 'f', columns: 1, rows: 1, bubble_width: 1, top_left: { x: 1, y: 1 }, bottom_right: { x: 1, y: 1 }, labels: '0123' }] }, (l) => l.fields[0].labels, [], ['fields[0].labels']],
    ['fiducials as an object', { fiducials: { a: 1 } }, (l) => l.fiducials, [], ['fiducials']],
    ['the template a text', 'not a template', (l) => [l.fiducials, l.fields, l.pages_to_mask], [[], [], 1], ['template']],
    ['pages to mask absent, total sheets absent, b_copy absent', {}, (l) => [l.pages_to_mask, l.total_sheets, l.b_copy, l.bCopyOn], [1, null, null, false], []],
    ['b_copy present turns the switch on', { b_copy: { pages_to_mask: 0.5, mask_position: 'bottom', pages_per_b_copy: 2 } }, (l) => [l.bCopyOn, l.b_copy], [true, { pages_to_mask: 0.5, mask_position: 'bottom', pages_per_b_copy: 2 }], []],
    ['b_copy position unknown', { b_copy: { pages_to_mask: 0.5, mask_position: 'middle', pages_per_b_copy: 2 } }, (l) => l.b_copy!.mask_position, 'top', ['b_copy.mask_position']],
  ])('%s', (_name, stored, pick, expected, wrong) => {
    const loaded = loadTemplate(stored);
    expect(pick(loaded)).toEqual(expected);
    expect(loaded.wrongTypes).toEqual(wrong);
  });
});

describe("the station's template bounds in the designer", () => {
  const storedGrid = (id: string, columns: number, rows: number) => ({
    type: 'digit_grid', id, columns, rows, bubble_width: 20, top_left: { x: 10, y: 10 }, bottom_right: { x: 200, y: 200 }, labels: [],
  });

  test.each([
    ['a million by a million bubbles', { fields: [storedGrid('roll', 1000000, 1000000)] }, ['field `roll`: 1000000 columns, at most 100']],
    ['too many rows', { fields: [storedGrid('roll', 10, 101)] }, ['field `roll`: 101 rows, at most 100']],
    ['too many in one grid', { fields: [storedGrid('roll', 100, 26)] }, ['field `roll`: 2600 bubbles, at most 2500']],
    ['too many in all', { fields: Array.from({ length: 5 }, (_, i) => storedGrid(`g${i}`, 50, 50)) }, ['12500 bubbles in all fields, at most 10000']],
    ['a million fields', { fields: Array.from({ length: 1000000 }, (_, i) => storedGrid(`g${i}`, 1, 1)) }, ['1000000 fields, at most 64']],
    ['a million fiducials', { fiducials: Array.from({ length: 1000000 }, (_, i) => ({ id: `f${i}`, x: 1, y: 1, error_zone: 5 })) }, ['1000000 fiducials, at most 16']],
  ])('%s: loaded within the bounds, said in the host\'s words', (_, stored, beyond) => {
    const loaded = loadTemplate(stored);
    expect(loaded.beyondLimits).toEqual(beyond);
    expect(loaded.fields.length).toBeLessThanOrEqual(64);
    expect(loaded.fiducials.length).toBeLessThanOrEqual(16);
  });

  test('a grid beyond the bounds cannot be saved', () => {
    const s: DesignerState = {
      ...initialState(),
      pageWidth: 1000,
      pageHeight: 1000,
      fiducials: ['a', 'b', 'c'].map((id) => ({ id, error_zone: 10, point: { x: 1, y: 1 } })),
      fields: Array.from({ length: 5 }, (_, i) => ({ ...storedGrid(`g${i}`, 50, 50), system_label: null })),
    };
    expect(templateProblems(s)).toEqual(['Beyond what the station reads: 12500 bubbles in all fields, at most 10000']);
    expect(buildTemplate(s)).toBeNull();
  });
});
