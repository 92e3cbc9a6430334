// A copy's pages: page 1 from the host's preview on a canvas (with the detected marks over it when
// asked), the other pages rendered from the PDF with pdf.js. Zoom 1 fits the page to the width.
import { forwardRef, useCallback, useEffect, useImperativeHandle, useMemo, useRef, useState } from 'react';
import { Button, Space, Switch, Typography } from 'antd';
import type { Copy, DecodeResult } from '@/features/scan-engine';
import { PdfPages, base64ToBytes } from '@/components/pdf';
import { pagePreviews, pdfPathOf } from '@/lib/pagePreviews';
import { command } from '@/platform/services';
import { buildOverlay, centreOn, JUMP_ZOOM, stepZoom, type OverlayProblem } from '../model/overlay';
import { drawOverlay } from '../model/overlayCanvas';
import { backingScale } from '../model/pageScale';

export interface PageViewerProps {
  copy: Pick<Copy, 'dir' | 'stem'>;
  result?: DecodeResult | null; // the detected marks; none: no overlay controls
  problemsOf?: (fieldIndex: number) => readonly OverlayProblem[];
  showOtherPages?: boolean;
  zoomReset?: boolean; // "Reset zoom" on the percentage (duplicate comparison)
}

export interface PageViewerHandle {
  jumpToProblem(): void;
}

// Page 1's image. The PNG is decoded off the page's thread (createImageBitmap) where the web view
// can; an <img> otherwise.
interface PageImage {
  source: CanvasImageSource;
  width: number;
  height: number;
  close(): void;
}

async function decodePreview(base64: string): Promise<PageImage> {
  if (typeof createImageBitmap === 'function') {
    const bitmap = await createImageBitmap(new Blob([base64ToBytes(base64) as Uint8Array<ArrayBuffer>], { type: 'image/png' }));
    return { source: bitmap, width: bitmap.width, height: bitmap.height, close: () => bitmap.close() };
  }
  const img = await new Promise<HTMLImageElement>((resolve, reject) => {
    const el = new Image();
    el.onload = () => resolve(el);
    el.onerror = () => reject(new Error('the preview is not an image'));
    el.src = `data:image/png;base64,${base64}`;
  });
  return { source: img, width: img.naturalWidth, height: img.naturalHeight, close: () => {} };
}

export const PageViewer = forwardRef<PageViewerHandle, PageViewerProps>(function PageViewer(
  { copy, result = null, problemsOf, showOtherPages = true, zoomReset = false },
  ref,
) {
  const pdfPath = pdfPathOf(copy);
  const withMarks = problemsOf !== undefined;
  const [zoom, setZoom] = useState(1);
  const [marks, setMarks] = useState(true);
  const [image, setImage] = useState<PageImage | null>(null);
  const [failed, setFailed] = useState(false);
  const [drawn, setDrawn] = useState(false);
  const [pageCount, setPageCount] = useState<number | null>(null);
  const scroller = useRef<HTMLDivElement>(null);
  const pageCanvas = useRef<HTMLCanvasElement>(null);
  const marksCanvas = useRef<HTMLCanvasElement>(null);
  const pendingJump = useRef(false);

  const overlay = useMemo(() => (withMarks && result ? buildOverlay(result, problemsOf) : null), [withMarks, result, problemsOf]);

  useEffect(() => {
    let live = true;
    setImage(null);
    setFailed(false);
    setDrawn(false);
    let decoded: PageImage | null = null;
    pagePreviews
      .get(pdfPath)
      .then(decodePreview)
      .then(
        (img) => {
          decoded = img;
          if (live) setImage(img);
          else img.close();
        },
        (error) => {
          if (!live) return;
          console.error('[PageViewer] preview failed:', error);
          setFailed(true);
        },
      );
    return () => {
      live = false;
      decoded?.close();
    };
  }, [pdfPath]);

  // Page 1, then the marks over it.
  useEffect(() => {
    const page = pageCanvas.current;
    if (!image || !page) return;
    // Only the pixels shown (see pageScale.ts); the canvases are drawn again when the zoom changes.
    const scale = backingScale(image.width, scroller.current?.clientWidth ?? 0, zoom, window.devicePixelRatio);
    const width = Math.max(1, Math.round(image.width * scale));
    const height = Math.max(1, Math.round(image.height * scale));
    page.width = width;
    page.height = height;
    page.getContext('2d')?.drawImage(image.source, 0, 0, width, height);
    const over = marksCanvas.current;
    if (over) {
      over.width = width;
      over.height = height;
      const ctx = over.getContext('2d');
      if (ctx) {
        if (overlay && marks) drawOverlay(ctx, overlay, width / image.width);
        else ctx.clearRect(0, 0, over.width, over.height);
      }
    }
    setDrawn(true);
  }, [image, overlay, marks, zoom]);

  const boxes = useMemo(() => overlay?.boxes ?? [], [overlay]);
  const scrollToFirstBox = useCallback(() => {
    const el = scroller.current;
    const page = pageCanvas.current;
    if (!el || !page || !image || boxes.length === 0) return;
    const k = page.clientWidth / image.width;
    const target = centreOn(boxes[0], k, { width: el.clientWidth, height: el.clientHeight });
    el.scrollTo({ ...target, behavior: 'smooth' });
  }, [boxes, image]);

  const jumpToProblem = useCallback(() => {
    if (!image || boxes.length === 0) return;
    pendingJump.current = true;
    setZoom((z) => Math.max(z, JUMP_ZOOM));
  }, [boxes.length, image]);
  useImperativeHandle(ref, () => ({ jumpToProblem }), [jumpToProblem]);

  // Scroll once the new zoom has been laid out.
  useEffect(() => {
    if (!pendingJump.current) return;
    pendingJump.current = false;
    requestAnimationFrame(scrollToFirstBox);
  }, [zoom, scrollToFirstBox]);

  const loadPdf = useCallback(async () => {
    const bytes = base64ToBytes(await command<string>('read_file_base64', { path: pdfPath }));
    return bytes;
  }, [pdfPath]);

  const percent = `${Math.round(zoom * 100)}%`;
  return (
    <div className="page-viewer">
      <Space className="page-viewer-controls" wrap>
        <Button size="small" aria-label="Zoom out" onClick={() => setZoom((z) => stepZoom(z, -1))} disabled={zoom <= 0.25}>
          −
        </Button>
        {zoomReset ? (
          <Button size="small" type="text" title="Reset zoom" onClick={() => setZoom(1)}>
            {percent}
          </Button>
        ) : (
          <Typography.Text>{percent}</Typography.Text>
        )}
        <Button size="small" aria-label="Zoom in" onClick={() => setZoom((z) => stepZoom(z, 1))} disabled={zoom >= 3}>
          +
        </Button>
        {withMarks && boxes.length > 0 && (
          <Button size="small" onClick={jumpToProblem} disabled={!drawn}>
            Jump to problem
          </Button>
        )}
        {withMarks && (
          <label className="page-viewer-switch">
            <Switch size="small" checked={marks && Boolean(result)} disabled={!result} onChange={setMarks} aria-label="Show detected marks" />{' '}
            Show detected marks
          </label>
        )}
      </Space>
      <div className="page-viewer-scroll" ref={scroller}>
        <div className="page-viewer-pages" style={{ width: `${zoom * 100}%` }}>
          <figure className="page-viewer-page">
            {failed ? (
              <Typography.Text type="danger">Could not show this page.</Typography.Text>
            ) : (
              <>
                {!image && <Typography.Text type="secondary">Loading page…</Typography.Text>}
                <div className="page-viewer-stack" data-page1-drawn={drawn ? 'true' : undefined} hidden={!image}>
                  <canvas ref={pageCanvas} aria-label="Page 1" />
                  {withMarks && <canvas ref={marksCanvas} className="page-viewer-marks" aria-hidden />}
                </div>
              </>
            )}
            <figcaption>
              <Typography.Text type="secondary">{pageCount ? `Page 1 of ${pageCount}` : 'Page 1'}</Typography.Text>
            </figcaption>
          </figure>
          {/* The other pages once page 1 is up: their PDF and renderer would slow it down. */}
          {showOtherPages && (drawn || failed) && (
            <PdfPages
              load={loadPdf}
              firstPage={2}
              fitWidth
              onPageCount={setPageCount}
              loadingText="Loading the other pages…"
              errorText="Could not show the other pages."
              onError={(error) => console.error('[PageViewer] other pages failed:', error)}
            />
          )}
        </div>
      </div>
    </div>
  );
});
