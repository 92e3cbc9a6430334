// Draws the detected marks (overlay.ts, in the preview's pixels) onto a canvas that holds the page at
// `scale` of the preview's size.
import { AMBER, FIDUCIAL_COLOR, type Overlay } from './overlay';

export function drawOverlay(ctx: CanvasRenderingContext2D, overlay: Overlay, scale = 1) {
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.clearRect(0, 0, ctx.canvas.width, ctx.canvas.height);
  ctx.setTransform(scale, 0, 0, scale, 0, 0);
  const pageWidth = ctx.canvas.width / scale;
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
    const x = Math.max(0, Math.min(box.x, pageWidth - ctx.measureText(box.tag).width - 4));
    ctx.fillText(box.tag, x, Math.max(font, box.y - 6));
  }
  ctx.setTransform(1, 0, 0, 1, 0, 0);
}
