// Coordinates of the designer's canvas: clicks to preview pixels, bubble centres of a grid, zoom.
import type { Point } from './types';

export interface ShownBox {
  left: number; // position of the canvas on the screen (getBoundingClientRect)
  top: number;
  width: number; // its shown size
  height: number;
}

// A click (client coordinates) on a canvas of pixel size canvasWidth × canvasHeight shown in
// `box`, as preview pixels; null when the point lies outside the page or the canvas is not shown.
export function clickToPixel(clientX: number, clientY: number, box: ShownBox, canvasWidth: number, canvasHeight: number): Point | null {
  if (!(box.width > 0 && box.height > 0 && canvasWidth > 0 && canvasHeight > 0)) return null;
  const x = (clientX - box.left) * (canvasWidth / box.width);
  const y = (clientY - box.top) * (canvasHeight / box.height);
  if (!(x >= 0 && y >= 0 && x < canvasWidth && y < canvasHeight)) return null;
  return { x, y };
}

// Lattice steps between the two corner bubbles; 0 for a single column or row.
export function gridSteps(topLeft: Point, bottomRight: Point, columns: number, rows: number) {
  return {
    dx: columns > 1 ? (bottomRight.x - topLeft.x) / (columns - 1) : 0,
    dy: rows > 1 ? (bottomRight.y - topLeft.y) / (rows - 1) : 0,
  };
}

export const ZOOM_MIN = 0.25;
export const ZOOM_MAX = 3;
export const ZOOM_STEP = 0.1;

// The zoom after `steps` steps (negative: out), within bounds, kept to two decimals.
export function stepZoom(zoom: number, steps: number): number {
  const next = Math.round((zoom + steps * ZOOM_STEP) * 100) / 100;
  return Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, next));
}

export const zoomPercent = (zoom: number) => `${Math.round(zoom * 100)}%`;

// The largest page the designer shows: a canvas beyond these sizes cannot be drawn by the browser.
export const MAX_PAGE_SIDE = 16384;
export const MAX_PAGE_PIXELS = 16384 * 16384;

export function pageSizeProblem(width: number, height: number): string | null {
  if (!(width > 0 && height > 0)) return 'the page image is empty';
  if (width > MAX_PAGE_SIDE || height > MAX_PAGE_SIDE || width * height > MAX_PAGE_PIXELS) {
    return `the page image is ${width}×${height} pixels, larger than the designer can show (at most ${MAX_PAGE_SIDE} on a side)`;
  }
  return null;
}
