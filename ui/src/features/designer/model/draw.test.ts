import { describe, expect, test } from 'vitest';
import { drawDesigner, FIDUCIAL_COLOUR, GRID_COLOUR, PLACING_COLOUR, type DrawContext } from './draw';
import { initialState } from './designer';
import type { DesignerState } from './types';

// A context that records arcs and rectangles with the colour in force.
function recorder() {
  const calls: { op: string; args: number[]; colour: string }[] = [];
  const texts: { text: string; x: number; y: number }[] = [];
  const ctx = {
    strokeStyle: '',
    fillStyle: '',
    lineWidth: 1,
    font: '',
    clearRect() {},
    drawImage() {},
    beginPath() {},
    moveTo() {},
    stroke() {},
    setLineDash() {},
    arc(...args: number[]) {
      calls.push({ op: 'arc', args, colour: String(ctx.strokeStyle) });
    },
    strokeRect(...args: number[]) {
      calls.push({ op: 'rect', args, colour: String(ctx.strokeStyle) });
    },
    fillText(text: string, x: number, y: number) {
      texts.push({ text, x, y });
    },
  };
  return { ctx: ctx as unknown as DrawContext, calls, texts };
}

const state = (p: Partial<DesignerState>): DesignerState => ({ ...initialState(), pageWidth: 1000, pageHeight: 1000, ...p });
const grid = { id: 'g', columns: 3, rows: 1, bubble_width: 20, top_left: { x: 100, y: 100 }, bottom_right: { x: 200, y: 300 }, labels: [], system_label: null };

describe('drawing', () => {
  test('a fiducial: dashed circle of max(14, error zone), square of max(10, 0.4 radius), id beside it', () => {
    const { ctx, calls, texts } = recorder();
    drawDesigner(ctx, state({ fiducials: [{ id: 'tl', error_zone: 40, point: { x: 200, y: 300 } }] }), null);
    expect(calls).toEqual([
      { op: 'arc', args: [200, 300, 40, 0, Math.PI * 2], colour: FIDUCIAL_COLOUR },
      { op: 'rect', args: [184, 284, 32, 32], colour: FIDUCIAL_COLOUR },
    ]);
    expect(texts).toEqual([{ text: 'tl', x: 220, y: 280 }]);
  });

  test('a small error zone still draws a visible circle; the one being placed is orange', () => {
    const { ctx, calls } = recorder();
    drawDesigner(ctx, state({ fiducials: [{ id: 'a', error_zone: 5, point: { x: 50, y: 50 } }], placing: { kind: 'fiducial', index: 0 } }), null);
    expect(calls[0]).toEqual({ op: 'arc', args: [50, 50, 14, 0, Math.PI * 2], colour: PLACING_COLOUR });
    expect(calls[1].args).toEqual([40, 40, 20, 20]);
  });

  test.each([
    ['one row: all bubbles on the top edge', { rows: 1, columns: 3 }, [[100, 100], [150, 100], [200, 100]]],
    ['one column: all bubbles on the left edge', { rows: 3, columns: 1 }, [[100, 100], [100, 200], [100, 300]]],
  ])('%s', (_name, size, centres) => {
    const { ctx, calls, texts } = recorder();
    drawDesigner(ctx, state({ fields: [{ ...grid, ...size }] }), null);
    const rect = calls.find((c) => c.op === 'rect')!;
    expect(rect).toEqual({ op: 'rect', args: [86, 86, 128, 228], colour: GRID_COLOUR });
    expect(calls.filter((c) => c.op === 'arc').map((c) => c.args.slice(0, 3))).toEqual(centres.map(([x, y]) => [x, y, 10]));
    expect(texts[0]).toEqual({ text: `g  ${size.columns}×${size.rows}`, x: 86, y: 80 });
  });

  test('a grid with one corner only is not drawn', () => {
    const { ctx, calls } = recorder();
    drawDesigner(ctx, state({ fields: [{ ...grid, bottom_right: null }] }), null);
    expect(calls).toEqual([]);
  });

  test('a grid beyond the bounds (a million by a million) gets its frame and name, no bubbles', () => {
    const { ctx, calls, texts } = recorder();
    drawDesigner(ctx, state({ fields: [{ ...grid, columns: 1000000, rows: 1000000 }] }), null);
    expect(calls.filter((c) => c.op === 'arc')).toEqual([]);
    expect(calls.filter((c) => c.op === 'rect')).toHaveLength(1);
    expect(texts[0].text).toBe('g  1000000×1000000');
  });
});
