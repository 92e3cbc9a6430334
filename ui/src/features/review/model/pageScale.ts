import { PREVIEW_SCALE } from '@/lib/pagePreviews';

// How many pixels page 1's canvases get. A 300 dpi preview is about 2500 × 3500 pixels; drawing it
// and its marks at that size costs the web view far more than the screen can show, so the canvases
// hold only what is shown: the viewer's width × zoom × the screen's pixel ratio, never more than the
// preview itself. Their CSS size stays the viewer's width × zoom.
export function backingScale(naturalWidth: number, viewerWidth: number, zoom: number, pixelRatio: number): number {
  if (!(naturalWidth > 0)) return 1;
  if (!(viewerWidth > 0)) return 1; // not laid out yet: full size
  const wanted = Math.ceil(viewerWidth * zoom * (pixelRatio > 0 ? pixelRatio : 1));
  return Math.min(1, wanted / naturalWidth);
}

// Which preview of page 1 to ask the host for: the pixels shown (the viewer's width × zoom × the
// screen's pixel ratio) against the page's width, rounded up to an eighth (so that a few entries
// of the preview cache serve every size, the shared PREVIEW_SCALE ones among them). Before the
// first image the page's width is a guess (the template's `page_width`, the size of the page it
// was designed on); without a guess or before the viewer is laid out, `fallback`. A 300 dpi page
// at full size is a 3.6 MB PNG to send, decode and draw; a drawer's viewer (0.375) needs a seventh.
export function previewScaleFor(
  pageWidth: number | null,
  viewerWidth: number,
  zoom: number,
  pixelRatio: number,
  fallback: number = PREVIEW_SCALE.half,
): number {
  if (!(pageWidth && pageWidth > 0) || !(viewerWidth > 0)) return fallback;
  const wanted = (viewerWidth * zoom * (pixelRatio > 0 ? pixelRatio : 1)) / pageWidth;
  return Math.min(1, Math.max(STEP, Math.ceil(wanted / STEP - 1e-9) * STEP));
}

const STEP = 0.125;

// The template's `page_width` (a number, or a text holding one), the width of the page it was
// designed on: the best guess of a scan's width before its first image. Null when it has none.
export function templatePageWidth(template: Record<string, unknown> | null): number | null {
  const raw = template?.page_width;
  const width = typeof raw === 'number' ? raw : typeof raw === 'string' && raw.trim() !== '' ? Number(raw) : NaN;
  return Number.isFinite(width) && width > 0 ? width : null;
}

// The width of a copy's page in its pixels, before its image: the template's page_width, scaled by
// how far apart the corner marks were found on the page against where the template has them (a
// sheet designed on a 200 dpi page and scanned at 300 dpi is half as wide again). The template's
// width alone when the marks don't tell.
export function guessPageWidth(
  template: Record<string, unknown> | null,
  result: { fiducials?: readonly { id?: unknown; x_px: number }[] } | null,
): number | null {
  const width = templatePageWidth(template);
  if (width === null) return null;
  const marks = Array.isArray(template?.fiducials) ? (template.fiducials as { id?: unknown; x?: unknown }[]) : [];
  const foundMarks = Array.isArray(result?.fiducials) ? result.fiducials : [];
  const pairs = foundMarks.flatMap((found) => {
    const planned = marks.find((m) => m.id === found.id);
    const x = Number(planned?.x);
    return planned && Number.isFinite(x) && Number.isFinite(found?.x_px) ? [{ x, px: found.x_px }] : [];
  });
  const spread = (xs: number[]) => Math.max(...xs) - Math.min(...xs);
  if (pairs.length < 2) return width;
  const planned = spread(pairs.map((p) => p.x));
  const found = spread(pairs.map((p) => p.px));
  return planned > 0 && found > 0 ? (width * found) / planned : width;
}
