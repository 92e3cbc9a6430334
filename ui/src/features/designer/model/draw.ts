// Drawing the reference scan with the fiducials and grids placed on it, in preview pixels.
import { gridSteps } from './geometry';
import { drawableGrid } from './templateLimits';
import type { DesignerState } from './types';

export const PLACING_COLOUR = '#ffb020';
export const FIDUCIAL_COLOUR = '#22ff6a';
export const GRID_COLOUR = '#22e0ff';

// The part of CanvasRenderingContext2D the drawing uses (tests record the calls).
export type DrawContext = Pick<
  CanvasRenderingContext2D,
  | 'clearRect' | 'drawImage' | 'beginPath' | 'arc' | 'moveTo' | 'stroke' | 'strokeRect' | 'fillText' | 'setLineDash'
  | 'strokeStyle' | 'fillStyle' | 'lineWidth' | 'font'
>;

type Drawn = Pick<DesignerState, 'fiducials' | 'fields' | 'placing' | 'pageWidth' | 'pageHeight'>;

export function drawDesigner(ctx: DrawContext, s: Drawn, image: CanvasImageSource | null) {
  ctx.clearRect(0, 0, s.pageWidth, s.pageHeight);
  if (image) ctx.drawImage(image, 0, 0);

  s.fiducials.forEach((f, i) => {
    if (!f.point) return;
    const placing = s.placing?.kind === 'fiducial' && s.placing.index === i;
    const colour = placing ? PLACING_COLOUR : FIDUCIAL_COLOUR;
    const { x, y } = f.point;
    const radius = Math.max(14, f.error_zone ?? 0);
    const half = Math.max(10, radius * 0.4);
    ctx.strokeStyle = colour;
    ctx.fillStyle = colour;
    ctx.setLineDash([5, 5]);
    ctx.lineWidth = 2;
    ctx.beginPath();
    ctx.arc(x, y, radius, 0, Math.PI * 2);
    ctx.stroke();
    ctx.setLineDash([]);
    ctx.lineWidth = 3;
    ctx.strokeRect(x - half, y - half, half * 2, half * 2);
    ctx.font = 'bold 11px monospace';
    ctx.fillText(f.id, x + half + 4, y - half - 4);
  });

  s.fields.forEach((g, i) => {
    if (!g.top_left || !g.bottom_right) return;
    const columns = Math.max(1, g.columns ?? 1);
    const rows = Math.max(1, g.rows ?? 1);
    const width = g.bubble_width ?? 0;
    const placing = s.placing?.kind === 'field' && s.placing.index === i;
    const colour = placing ? PLACING_COLOUR : GRID_COLOUR;
    const tl = g.top_left;
    const br = g.bottom_right;
    const m = width / 2 + 4;
    const left = Math.min(tl.x, br.x);
    const top = Math.min(tl.y, br.y);
    ctx.strokeStyle = colour;
    ctx.fillStyle = colour;
    ctx.setLineDash([]);
    ctx.lineWidth = 2.5;
    ctx.strokeRect(left - m, top - m, Math.abs(br.x - tl.x) + 2 * m, Math.abs(br.y - tl.y) + 2 * m);
    ctx.font = 'bold 11px monospace';
    ctx.fillText(`${g.id}  ${g.columns ?? ''}×${g.rows ?? ''}`, left - m, top - m - 6);
    // A grid beyond the station's bounds gets its frame only: its bubbles could not be drawn.
    if (!drawableGrid(g)) return;
    // All bubbles in one path: one stroke instead of one per bubble keeps a redraw within a frame.
    const { dx, dy } = gridSteps(tl, br, columns, rows);
    const r = Math.max(2, width / 2);
    ctx.lineWidth = 2;
    ctx.beginPath();
    for (let c = 0; c < columns; c++) {
      for (let row = 0; row < rows; row++) {
        const cx = tl.x + c * dx;
        const cy = tl.y + row * dy;
        ctx.moveTo(cx + r, cy);
        ctx.arc(cx, cy, r, 0, Math.PI * 2);
      }
    }
    ctx.stroke();
  });
}
