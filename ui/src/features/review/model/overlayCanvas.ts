// Draws the detected marks (overlay.ts) onto a canvas of the preview's pixel size.
import { AMBER, FIDUCIAL_COLOR, type Overlay } from './overlay';

export function drawOverlay(ctx: CanvasRenderingContext2D, overlay: Overlay) {
  ctx.clearRect(0, 0, ctx.canvas.width, ctx.canvas.height);
  ctx.lineWidth = 2;
  ctx.strokeStyle = FIDUCIAL_COLOR;
  for (const f of overlay.fiducials) ctx.strokeRect(f.x, f.y, f.size, f.size);
  for (const b of overlay.bubbles) {
    ctx.beginPath();
    ctx.arc(b.x, b.y, b.r, 0, Math.PI * 2);
    ctx.lineWidth = b.lineWidth;
    ctx.strokeStyle = b.color;
    ctx.stroke();
  }
  ctx.strokeStyle = AMBER;
  ctx.fillStyle = AMBER;
  ctx.lineWidth = 3;
  const font = Math.max(12, Math.round(overlay.pitch * 0.7));
  ctx.font = `600 ${font}px sans-serif`;
  for (const box of overlay.boxes) {
    ctx.strokeRect(box.x, box.y, box.width, box.height);
    // Kept on the page: a box near the right edge has its tag moved left rather than cut off.
    const x = Math.max(0, Math.min(box.x, ctx.canvas.width - ctx.measureText(box.tag).width - 4));
    ctx.fillText(box.tag, x, Math.max(font, box.y - 6));
  }
}
