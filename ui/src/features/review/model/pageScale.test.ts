import { describe, expect, test } from 'vitest';
import { backingScale, guessPageWidth, previewScaleFor, templatePageWidth } from './pageScale';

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

describe('which preview of page 1 to ask for', () => {
  test.each([
    // page width (guess or known), viewer width, zoom, pixel ratio → scale asked for
    [2481, 740, 1, 1, 0.375], // a 300 dpi page in the drawer
    [2481, 300, 1, 1, 0.125], // a thumbnail
    [2481, 500, 1, 1, 0.25], // copy details
    [2400, 600, 1, 1, 0.25], // exactly a step: no more
    [2481, 740, 1, 2, 0.625], // a high-density screen
    [2481, 740, 1.75, 1, 0.625], // "Jump to problem"
    [2481, 740, 3, 1, 1],
    [2481, 100, 0.25, 1, 0.125], // never below the smallest step
    [1240, 850, 1, 1, 0.75], // a 150 dpi page
    [2481, 850, 3, 2, 1], // never above the page itself
    [null, 850, 1, 1, 0.5], // no guess: the fixed start
    [2481, 0, 1, 1, 0.5], // hidden viewer: the fixed start
    [2481, 740, 1, 0, 0.375], // an unknown pixel ratio counts as 1
  ])('page %s px, viewer %i px, zoom %d, ratio %d → %d', (page, viewer, zoom, ratio, expected) => {
    expect(previewScaleFor(page, viewer, zoom, ratio)).toBe(expected);
  });

  test.each([
    [{ page_width: 2480 }, 2480],
    [{ page_width: '850' }, 850], // a flexible number
    [{ page_width: 'wide' }, null],
    [{ page_width: 0 }, null],
    [{ page_width: '' }, null],
    [{}, null],
    [null, null],
  ])('the guess from the template %j is %s', (template, expected) => {
    expect(templatePageWidth(template)).toBe(expected);
  });
});

describe("a copy's page width before its image", () => {
  const template = {
    page_width: 1654,
    fiducials: [
      { id: 'top_left', x: 190, y: 190 },
      { id: 'top_right', x: 1464, y: 190 },
    ],
  };
  const found = (left: number, right: number) => ({
    fiducials: [
      { id: 'top_left', x_px: left, y_px: 285 },
      { id: 'top_right', x_px: right, y_px: 285 },
    ],
  });
  test.each([
    ['scanned at the resolution it was designed at', template, found(190, 1464), 1654],
    ['designed at 200 dpi, scanned at 300 dpi', template, found(285, 2196), (1654 * 1911) / 1274],
    ['no result', template, null, 1654],
    ['one mark found', template, { fiducials: [{ id: 'top_left', x_px: 285 }] }, 1654],
    ['marks of other names', template, { fiducials: [{ id: 'a', x_px: 1 }, { id: 'b', x_px: 900 }] }, 1654],
    ['marks found on one spot', template, found(300, 300), 1654],
    ['no page_width', { fiducials: template.fiducials }, found(285, 2196), null],
  ])('%s', (_name, t, result, expected) => {
    const width = guessPageWidth(t, result);
    if (expected === null) expect(width).toBeNull();
    else expect(width).toBeCloseTo(expected, 6);
  });
});
