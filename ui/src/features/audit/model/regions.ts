// The parts of the page the re-keying shows: each field's bubbles and each column's, as boxes in
// the page preview's pixels (the reading's own coordinates), grown by some of the bubble pitch so
// that a mark just outside its bubble is in view too.
import type { ColumnReading, FieldReading } from '@/features/scan-engine';

export interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

const MARGIN_PITCHES = 0.6;

function boxAround(points: readonly { x_px: number; y_px: number }[], margin: number): Box | null {
  const finite = points.filter((p) => Number.isFinite(p.x_px) && Number.isFinite(p.y_px));
  if (finite.length === 0) return null;
  const xs = finite.map((p) => p.x_px);
  const ys = finite.map((p) => p.y_px);
  const x = Math.min(...xs) - margin;
  const y = Math.min(...ys) - margin;
  return { x, y, width: Math.max(...xs) + margin - x, height: Math.max(...ys) + margin - y };
}

export const columnBox = (column: ColumnReading, pitch: number): Box | null => boxAround(column.bubbles ?? [], pitch * MARGIN_PITCHES);

export const fieldBox = (field: FieldReading, pitch: number): Box | null =>
  boxAround((field.columns ?? []).flatMap((c) => c.bubbles ?? []), pitch * MARGIN_PITCHES);

// The box kept inside the page; null when nothing of it is on the page.
export function clampBox(box: Box, page: { width: number; height: number }): Box | null {
  const x = Math.max(0, box.x);
  const y = Math.max(0, box.y);
  const width = Math.min(page.width, box.x + box.width) - x;
  const height = Math.min(page.height, box.y + box.height) - y;
  return width > 0 && height > 0 ? { x, y, width, height } : null;
}
