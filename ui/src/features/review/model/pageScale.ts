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
