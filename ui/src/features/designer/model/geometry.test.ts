import { describe, expect, test } from 'vitest';
import { clickToPixel, gridSteps, pageSizeProblem, stepZoom } from './geometry';

describe('click to preview pixel', () => {
  // A 1654×2339 canvas shown at its box on the screen.
  const box = (left: number, top: number, width: number, height: number) => ({ left, top, width, height });
  test.each([
    ['zoom 1, canvas at the origin', 100, 200, box(0, 0, 1654, 2339), { x: 100, y: 200 }],
    ['zoom 0.5 shows half size: pixels double', 100, 200, box(0, 0, 827, 1169.5), { x: 200, y: 400 }],
    ['zoom 2, canvas scrolled to -500, -300', 100, 100, box(-500, -300, 3308, 4678), { x: 300, y: 200 }],
    ['canvas offset by the side panel and toolbar', 440, 150, box(340, 50, 1654, 2339), { x: 100, y: 100 }],
    ['the top-left pixel itself', 340, 50, box(340, 50, 1654, 2339), { x: 0, y: 0 }],
  ])('%s', (_name, cx, cy, shown, expected) => {
    const p = clickToPixel(cx, cy, shown, 1654, 2339)!;
    expect(p.x).toBeCloseTo(expected.x, 6);
    expect(p.y).toBeCloseTo(expected.y, 6);
  });

  test.each([
    ['left of the page', -1, 10, box(0, 0, 1654, 2339)],
    ['on the right edge (one past the last pixel)', 1654, 10, box(0, 0, 1654, 2339)],
    ['below the page', 10, 2400, box(0, 0, 1654, 2339)],
    ['canvas not shown (zero size)', 10, 10, box(0, 0, 0, 0)],
  ])('outside: %s', (_name, cx, cy, shown) => {
    expect(clickToPixel(cx, cy, shown, 1654, 2339)).toBeNull();
  });
});

describe('grid steps and zoom', () => {
  test.each([
    [6, 10, { dx: 50, dy: 50 }],
    [1, 10, { dx: 0, dy: 50 }],
    [6, 1, { dx: 50, dy: 0 }],
    [1, 1, { dx: 0, dy: 0 }],
  ])('%i columns × %i rows', (columns, rows, steps) => {
    expect(gridSteps({ x: 100, y: 100 }, { x: 100 + 50 * (columns - 1 || 0), y: 100 + 450 }, columns, rows).dx).toBe(steps.dx);
    expect(gridSteps({ x: 100, y: 100 }, { x: 350, y: 550 }, columns, rows).dy).toBe(rows > 1 ? 450 / (rows - 1) : 0);
  });

  test.each([
    [1, 1, 1.1],
    [1, -1, 0.9],
    [0.3, -1, 0.25],
    [0.25, -1, 0.25],
    [2.95, 1, 3],
    [1.1, 1, 1.2], // 1.1 + 0.1 is 1.2000000000000002 before rounding
    [0.7, 3, 1],
  ])('zoom %d stepped %i is %d', (zoom, steps, expected) => {
    expect(stepZoom(zoom, steps)).toBe(expected);
  });

  test.each([
    [1654, 2339, null],
    [0, 100, 'the page image is empty'],
    [20000, 100, 'the page image is 20000×100 pixels, larger than the designer can show (at most 16384 on a side)'],
  ])('page %i×%i', (w, h, problem) => {
    expect(pageSizeProblem(w, h)).toBe(problem);
  });
});
