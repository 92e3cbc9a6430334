import { describe, expect, test } from 'vitest';
import { AMBER, GREEN, GREY, bubblePitch, buildOverlay, centreOn, stepZoom, type OverlayProblem } from './overlay';
import { column, field, result } from '../testing/fixtures';

describe('bubble pitch', () => {
  test.each([
    ['first column with two bubbles', result([field('a', '1', [[0.9, 0.1, 0.1]])]), 25],
    ['no bubbles at all', result([field('a', '', [])]), 20],
    ['single-bubble columns are skipped', result([field('a', '1', [[0.9]]), field('b', '1', [[0.1, 0.9]])]), 25],
  ])('%s', (_n, res, pitch) => expect(bubblePitch(res)).toBe(pitch));

  test('bubbles at one place are skipped; rows are taken in row order', () => {
    const same = { column: 0, selected_row: 0, bubbles: [{ row: 0, fill_ratio: 1, x_px: 5, y_px: 5 }, { row: 1, fill_ratio: 0, x_px: 5, y_px: 5 }] };
    const shuffled = { column: 0, selected_row: 0, bubbles: [{ row: 2, fill_ratio: 0, x_px: 0, y_px: 100 }, { row: 0, fill_ratio: 1, x_px: 0, y_px: 0 }, { row: 1, fill_ratio: 0, x_px: 0, y_px: 40 }] };
    const res = result([{ ...field('a', '1'), columns: [same] }, { ...field('b', '1'), columns: [shuffled] }]);
    expect(bubblePitch(res)).toBe(40);
  });
});

describe('overlay', () => {
  test('colours: candidates and a flagged field\'s chosen row amber, a clean chosen row green, the rest grey', () => {
    const flagged = field('a', '1_', [], true);
    flagged.columns = [column(0, [0.9, 0.1], 0), column(1, [0.8, 0.75, 0.1], null)];
    const clean = field('b', '1', []);
    clean.columns = [column(0, [0.1, 0.9], 1)];
    const problems: OverlayProblem[] = [{ kind: 'double', column: 1, candidates: [{ row: 0, label: '0' }, { row: 1, label: '1' }] }];
    const o = buildOverlay(result([flagged, clean]), (i) => (i === 0 ? problems : []));
    expect(o.bubbles.map((b) => [b.color, b.lineWidth])).toEqual([
      [AMBER, 3], [GREY, 1], // flagged field, column 0: selected row 0
      [AMBER, 3], [AMBER, 3], [GREY, 1], // column 1: two candidates
      [GREY, 1], [GREEN, 3], // clean field: selected row 1
    ]);
    expect(o.fiducials).toEqual([{ x: 0, y: 0, size: 20 }, { x: 490, y: 0, size: 20 }]);
  });

  test.each([
    [10, 4], // 3.8 → at least 4
    [25, 9.5],
    [60, 14], // 22.8 → at most 14
  ])('radius at pitch %i is %f', (pitch, r) => {
    const f = field('a', '1');
    f.columns = [{ column: 0, selected_row: 0, bubbles: [{ row: 0, fill_ratio: 1, x_px: 0, y_px: 0 }, { row: 1, fill_ratio: 0, x_px: 0, y_px: pitch }] }];
    expect(buildOverlay(result([f]), () => [])!.bubbles[0].r).toBeCloseTo(r);
  });

  test('one box per problem column, grown by 0.6 pitch, tagged; an unflagged field has none', () => {
    const f = field('a', '___', [[0.1, 0.1], [0.8, 0.8], [0.2, 0.1]], true);
    const problems: OverlayProblem[] = [
      { kind: 'blank', column: 0 },
      { kind: 'double', column: 1, candidates: [{ row: 0, label: '0' }, { row: 1, label: '1' }] },
      { kind: 'blank', column: 2 },
    ];
    const o = buildOverlay(result([f]), () => problems);
    expect(o.boxes.map((b) => b.tag)).toEqual(['Column 1: nothing marked', 'Column 2: 0 and 1', 'Column 3: nothing marked']);
    // column 0 bubbles at x 100, y 200..225; pitch 25 → grown by 15
    expect(o.boxes[0]).toMatchObject({ x: 85, y: 185, width: 30, height: 55 });
    const unflagged = buildOverlay(result([{ ...f, flagged: false }]), () => problems);
    expect(unflagged.boxes).toEqual([]);
  });
});

describe('zoom', () => {
  test.each([
    [1, 1, 1.25],
    [1, -1, 0.75],
    [0.25, -1, 0.25],
    [3, 1, 3],
    [1.1, 1, 1.35], // kept to two decimals
  ])('%f step %i → %f', (z, s, expected) => expect(stepZoom(z, s)).toBe(expected));

  test('centring a box', () => {
    expect(centreOn({ x: 100, y: 200, width: 50, height: 20, tag: '' }, 2, { width: 200, height: 100 })).toEqual({ left: 150, top: 370 });
    expect(centreOn({ x: 0, y: 0, width: 10, height: 10, tag: '' }, 1, { width: 200, height: 100 })).toEqual({ left: 0, top: 0 });
  });
});
