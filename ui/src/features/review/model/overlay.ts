// The detected marks drawn over page 1, in the preview's pixel coordinates: the corner marks
// found, every bubble (candidates of a double mark and the chosen rows stand out), and a box
// around every problem column. Geometry only; overlayCanvas.ts draws it.
import type { DecodeResult } from '@/features/scan-engine';

export interface OverlayProblem {
  kind: 'blank' | 'double';
  column: number;
  candidates?: { row: number; label: string }[];
}

export interface Square {
  x: number;
  y: number;
  size: number;
}
export interface Circle {
  x: number;
  y: number;
  r: number;
  color: string;
  lineWidth: number;
}
export interface ProblemBox {
  x: number;
  y: number;
  width: number;
  height: number;
  tag: string;
}
export interface Overlay {
  pitch: number;
  fiducials: Square[];
  bubbles: Circle[];
  boxes: ProblemBox[];
}

export const FIDUCIAL_COLOR = 'rgba(59, 130, 246, 0.9)';
export const AMBER = 'rgba(217, 119, 6, 0.95)';
export const GREEN = 'rgba(22, 163, 74, 0.95)';
export const GREY = 'rgba(120, 120, 120, 0.35)';
const FIDUCIAL_SIZE = 20;
const DEFAULT_PITCH = 20;

// The distance between the first two bubbles (by row) of the first column, in field order, whose
// first two bubbles lie apart; 20 without one.
export function bubblePitch(result: DecodeResult): number {
  for (const field of result.fields ?? []) {
    for (const column of field.columns ?? []) {
      const byRow = [...(column.bubbles ?? [])].sort((a, b) => a.row - b.row);
      if (byRow.length < 2) continue;
      const d = Math.hypot(byRow[1].x_px - byRow[0].x_px, byRow[1].y_px - byRow[0].y_px);
      if (d > 0) return d;
    }
  }
  return DEFAULT_PITCH;
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

// problemsOf(fieldIndex) gives the column problems of a flagged field (none for an unflagged one).
export function buildOverlay(result: DecodeResult, problemsOf: (fieldIndex: number) => readonly OverlayProblem[]): Overlay {
  const pitch = bubblePitch(result);
  const radius = clamp(pitch * 0.38, 4, 14);
  const fiducials = (result.fiducials ?? []).map((f) => ({ x: f.x_px - FIDUCIAL_SIZE / 2, y: f.y_px - FIDUCIAL_SIZE / 2, size: FIDUCIAL_SIZE }));
  const bubbles: Circle[] = [];
  const boxes: ProblemBox[] = [];
  (result.fields ?? []).forEach((field, index) => {
    const problems = field.flagged ? problemsOf(index) : [];
    for (const column of field.columns ?? []) {
      const double = problems.find((p) => p.kind === 'double' && p.column === column.column);
      const candidateRows = new Set(double?.candidates?.map((c) => c.row) ?? []);
      for (const b of column.bubbles ?? []) {
        const candidate = candidateRows.has(b.row);
        const selected = column.selected_row === b.row;
        const color = candidate || (selected && field.flagged) ? AMBER : selected ? GREEN : GREY;
        bubbles.push({ x: b.x_px, y: b.y_px, r: radius, color, lineWidth: candidate || selected ? 3 : 1 });
      }
    }
    for (const problem of problems) {
      const column = field.columns?.find((c) => c.column === problem.column);
      const points = column?.bubbles ?? [];
      if (points.length === 0) continue;
      const grow = pitch * 0.6;
      const xs = points.map((b) => b.x_px);
      const ys = points.map((b) => b.y_px);
      const x = Math.min(...xs) - grow;
      const y = Math.min(...ys) - grow;
      const n = problem.column + 1;
      const tag =
        problem.kind === 'double'
          ? `Column ${n}: ${(problem.candidates ?? []).map((c) => c.label).join(' and ')}`
          : `Column ${n}: nothing marked`;
      boxes.push({ x, y, width: Math.max(...xs) + grow - x, height: Math.max(...ys) + grow - y, tag });
    }
  });
  return { pitch, fiducials, bubbles, boxes };
}

// Zoom of the page viewer: 0.25 to 3 in steps of 0.25, kept to two decimals.
export const ZOOM_MIN = 0.25;
export const ZOOM_MAX = 3;
export const JUMP_ZOOM = 1.75;
export const stepZoom = (zoom: number, step: number) => Math.round(clamp(zoom + step * 0.25, ZOOM_MIN, ZOOM_MAX) * 100) / 100;

// The scroll position that centres a box of the page (page pixels × zoom) in a viewport.
export function centreOn(box: ProblemBox, zoom: number, viewport: { width: number; height: number }) {
  return {
    left: Math.max(0, (box.x + box.width / 2) * zoom - viewport.width / 2),
    top: Math.max(0, (box.y + box.height / 2) * zoom - viewport.height / 2),
  };
}
