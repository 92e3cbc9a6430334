import { expect, test } from 'vitest';
import { backingScale } from './pageScale';

test.each([
  // natural width, viewer width, zoom, pixel ratio → scale of the canvases
  [2480, 620, 1, 1, 0.25],
  [2480, 620, 1, 2, 0.5], // a high-density screen gets twice the pixels
  [2480, 620, 1.75, 1, 1085 / 2480], // "Jump to problem" zoom
  [2480, 620, 3, 2, 1], // never above the preview's own pixels
  [800, 620, 1, 1, 620 / 800],
  [2480, 0, 1, 1, 1], // hidden viewer (width 0): full size
  [0, 620, 1, 1, 1], // no image size: drawn as is
  [2480, 620, 1, 0, 0.25], // an unknown pixel ratio counts as 1
])('a %i px preview in a %i px viewer at zoom %d, ratio %d → %d', (natural, viewer, zoom, ratio, expected) => {
  expect(backingScale(natural, viewer, zoom, ratio)).toBeCloseTo(expected, 6);
});
