// The reference scan drawn at its natural size with the placed marks; shown at width × zoom.
import { useEffect, useRef, useState } from 'react';
import type { DesignerModel } from '../model/designer';
import { drawDesigner } from '../model/draw';
import { clickToPixel } from '../model/geometry';
import type { DesignerState } from '../model/types';

export function DesignerCanvas({ model, state }: { model: DesignerModel; state: DesignerState }) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const [image, setImage] = useState<HTMLImageElement | null>(null);
  const path = state.scanPath;
  const base64 = state.preview.status === 'ready' ? state.preview.base64 : null;

  // Decode the preview; its natural size becomes the page size.
  useEffect(() => {
    setImage(null);
    if (!base64 || !path) return;
    let live = true;
    const img = new Image();
    img.onload = () => {
      if (!live) return;
      setImage(img);
      model.imageLoaded(path, img.naturalWidth, img.naturalHeight);
    };
    img.onerror = () => live && model.imageFailed(path);
    img.src = `data:image/png;base64,${base64}`;
    return () => {
      live = false;
    };
  }, [base64, path, model]);

  // Redraw when the marks or the image change. Zooming only changes the shown size: no redraw.
  const { fiducials, fields, placing, pageWidth, pageHeight } = state;
  useEffect(() => {
    const c = canvas.current;
    const ctx = c?.getContext('2d');
    if (!c || !ctx || !image || pageWidth === 0) return;
    const started = performance.now();
    drawDesigner(ctx, { fiducials, fields, placing, pageWidth, pageHeight }, image);
    // Read by the designer benchmark: how long the last redraw took and when it finished.
    c.dataset.drawMs = (performance.now() - started).toFixed(2);
    c.dataset.drawnAt = performance.now().toFixed(2);
    c.dataset.drawn = String(Number(c.dataset.drawn ?? 0) + 1);
  }, [image, fiducials, fields, placing, pageWidth, pageHeight]);

  if (!image || pageWidth === 0) return null;
  return (
    <canvas
      ref={canvas}
      aria-label="Reference scan"
      width={pageWidth}
      height={pageHeight}
      style={{ width: pageWidth * state.zoom, display: 'block', cursor: state.detecting ? 'wait' : state.placing ? 'crosshair' : 'default' }}
      onClick={(e) => {
        const c = e.currentTarget;
        void model.click(clickToPixel(e.clientX, e.clientY, c.getBoundingClientRect(), c.width, c.height));
      }}
    />
  );
}
