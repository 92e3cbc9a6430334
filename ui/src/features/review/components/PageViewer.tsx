// A copy's pages: page 1 from the host's preview on a canvas (with the detected marks over it when
// asked), the other pages rendered from the PDF with pdf.js. Zoom 1 fits the page to the width.
// Page 1 is asked for at the scale the viewer shows it (pageScale.ts), and again larger only when
// a zoom needs more pixels; the smaller image stays up meanwhile.
import { forwardRef, useCallback, useEffect, useImperativeHandle, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { Button, Space, Switch, Typography } from 'antd';
import type { Copy, DecodeResult } from '@/features/scan-engine';
import { PdfPages, base64ToBytes } from '@/components/pdf';
import { decodedPage, predecodePage, type DecodedImage } from './pageImages';
import { pdfPathOf } from '@/lib/pagePreviews';
import { commands } from '@/platform/commands';
import { buildOverlay, centreOn, JUMP_ZOOM, stepZoom, type OverlayProblem } from '../model/overlay';
import { drawOverlay } from '../model/overlayCanvas';
import { backingScale, previewScaleFor } from '../model/pageScale';

export interface PageViewerProps {
  copy: Pick<Copy, 'dir' | 'stem'>;
  result?: DecodeResult | null; // the detected marks; none: no overlay controls
  problemsOf?: (fieldIndex: number) => readonly OverlayProblem[];
  showOtherPages?: boolean;
  zoomReset?: boolean; // "Reset zoom" on the percentage (duplicate comparison)
  pageWidthGuess?: number | null; // the page's width in its pixels before the first image (the template's page_width)
  // A copy likely shown next (and its page width guess): its page 1 is asked for once this one is drawn.
  prefetch?: { copy: Pick<Copy, 'dir' | 'stem'>; pageWidthGuess: number | null } | null;
}

export interface PageViewerHandle {
  jumpToProblem(): void;
}

// A decoded preview of a PDF's page 1 at `scale`: its pixel (x, y) is the page's (x, y) × scale.
interface PageImage extends DecodedImage {
  pdfPath: string;
  scale: number;
}

export const PageViewer = forwardRef<PageViewerHandle, PageViewerProps>(function PageViewer(
  { copy, result = null, problemsOf, showOtherPages = true, zoomReset = false, pageWidthGuess = null, prefetch = null },
  ref,
) {
  const pdfPath = pdfPathOf(copy);
  const withMarks = problemsOf !== undefined;
  const [zoom, setZoom] = useState(1);
  const [marks, setMarks] = useState(true);
  const [image, setImage] = useState<PageImage | null>(null);
  const [failedPath, setFailedPath] = useState<string | null>(null);
  const [drawnPath, setDrawnPath] = useState<string | null>(null);
  const [pageCount, setPageCount] = useState<number | null>(null);
  const [viewerWidth, setViewerWidth] = useState<number | null>(null); // null: not measured yet
  const scroller = useRef<HTMLDivElement>(null);
  const pageCanvas = useRef<HTMLCanvasElement>(null);
  const marksCanvas = useRef<HTMLCanvasElement>(null);
  const pendingJump = useRef(false);
  const held = useRef<PageImage | null>(null); // the image shown, closed once another replaces it

  // Another copy in the same viewer starts from nothing.
  const shown = image?.pdfPath === pdfPath ? image : null;
  const failed = failedPath === pdfPath;
  const drawn = drawnPath === pdfPath;

  const overlay = useMemo(() => (withMarks && result ? buildOverlay(result, problemsOf) : null), [withMarks, result, problemsOf]);

  // The viewer's width, before the first request (which depends on it) and whenever it changes.
  useLayoutEffect(() => {
    const el = scroller.current;
    if (!el) return;
    setViewerWidth(el.clientWidth);
    if (typeof ResizeObserver === 'undefined') return;
    const seen = new ResizeObserver(() => setViewerWidth(el.clientWidth));
    seen.observe(el);
    return () => seen.disconnect();
  }, []);

  // The page's width in its own pixels: known from the first image, guessed before.
  const pageWidth = shown ? shown.width / shown.scale : pageWidthGuess;
  const pixelRatio = window.devicePixelRatio;
  // A viewer not laid out yet (an opening drawer is 0 px wide for a frame) waits for its width,
  // rather than ask for a guess and then again; without ResizeObserver it asks for the fallback.
  const canWait = typeof ResizeObserver !== 'undefined';
  const measured = viewerWidth !== null && (viewerWidth > 0 || !canWait);
  const wanted = measured ? previewScaleFor(pageWidth, viewerWidth, zoom, pixelRatio) : null;
  const shownScale = shown?.scale ?? 0;

  // Page 1 at the wanted scale, unless the image up already has as many pixels.
  useEffect(() => {
    if (wanted === null || shownScale >= wanted) return;
    let live = true;
    decodedPage(pdfPath, wanted).then(
        (img) => {
          if (!live) return img.close();
          held.current?.close();
          held.current = { ...img, pdfPath, scale: wanted };
          setImage(held.current);
        },
        (error) => {
          if (!live) return;
          console.error('[PageViewer] preview failed:', error);
          // A larger copy that fails leaves the smaller one up.
          if (shownScale === 0) setFailedPath(pdfPath);
        },
      );
    return () => {
      live = false;
    };
  }, [pdfPath, wanted, shownScale]);

  useEffect(
    () => () => {
      held.current?.close();
      held.current = null;
    },
    [],
  );

  // The next copy's page 1, once this one is drawn, at the scale its viewer will ask first, and
  // decoded too: Accept & next then only draws it.
  const prefetchPdf = prefetch ? pdfPathOf(prefetch.copy) : null;
  const prefetchGuess = prefetch?.pageWidthGuess ?? null;
  const firstScale = measured ? previewScaleFor(prefetchGuess, viewerWidth, 1, pixelRatio) : null;
  useEffect(() => {
    if (drawn && prefetchPdf && firstScale !== null) predecodePage(prefetchPdf, firstScale);
  }, [drawn, prefetchPdf, firstScale]);

  // The page count for the caption, from the host (it counts without reading the pages), while the
  // other pages wait until they are scrolled near.
  useEffect(() => {
    if (!drawn || !showOtherPages) return;
    let live = true;
    setPageCount(null);
    commands.pdf_page_count({ pdfPath }).then(
      (count) => live && setPageCount(count),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [drawn, showOtherPages, pdfPath]);

  // Page 1, then the marks over it.
  useEffect(() => {
    const page = pageCanvas.current;
    if (!shown || !page) return;
    // Only the pixels shown (see pageScale.ts); the canvases are drawn again when the zoom changes.
    const scale = backingScale(shown.width, viewerWidth ?? 0, zoom, window.devicePixelRatio);
    const width = Math.max(1, Math.round(shown.width * scale));
    const height = Math.max(1, Math.round(shown.height * scale));
    page.width = width;
    page.height = height;
    page.getContext('2d')?.drawImage(shown.source, 0, 0, width, height);
    const over = marksCanvas.current;
    if (over) {
      over.width = width;
      over.height = height;
      const ctx = over.getContext('2d');
      if (ctx) {
        // The marks are in the page's pixels: canvas pixels per page pixel.
        if (overlay && marks) drawOverlay(ctx, overlay, (width / shown.width) * shown.scale);
        else ctx.clearRect(0, 0, over.width, over.height);
      }
    }
    setDrawnPath(shown.pdfPath);
  }, [shown, overlay, marks, zoom, viewerWidth]);

  const boxes = useMemo(() => overlay?.boxes ?? [], [overlay]);
  const scrollToFirstBox = useCallback(() => {
    const el = scroller.current;
    const page = pageCanvas.current;
    if (!el || !page || !pageWidth || boxes.length === 0) return;
    const k = page.clientWidth / pageWidth;
    const target = centreOn(boxes[0], k, { width: el.clientWidth, height: el.clientHeight });
    el.scrollTo({ ...target, behavior: 'smooth' });
  }, [boxes, pageWidth]);

  const jumpToProblem = useCallback(() => {
    if (!shown || boxes.length === 0) return;
    pendingJump.current = true;
    setZoom((z) => Math.max(z, JUMP_ZOOM));
  }, [boxes.length, shown]);
  useImperativeHandle(ref, () => ({ jumpToProblem }), [jumpToProblem]);

  // Scroll once the new zoom has been laid out.
  useEffect(() => {
    if (!pendingJump.current) return;
    pendingJump.current = false;
    requestAnimationFrame(scrollToFirstBox);
  }, [zoom, scrollToFirstBox]);

  // The other pages are asked for once the place below page 1 comes within a viewer's height of
  // the view (at once where nothing tells, e.g. no IntersectionObserver).
  const othersMark = useRef<HTMLDivElement>(null);
  const [othersFor, setOthersFor] = useState<string | null>(null);
  const othersWanted = othersFor === pdfPath;
  const pageUp = drawn || failed;
  useEffect(() => {
    const mark = othersMark.current;
    if (!showOtherPages || !pageUp || othersWanted || !mark) return;
    if (typeof IntersectionObserver === 'undefined') return setOthersFor(pdfPath);
    const seen = new IntersectionObserver((entries) => entries.some((e) => e.isIntersecting) && setOthersFor(pdfPath), {
      root: scroller.current,
      rootMargin: '100% 0px',
    });
    seen.observe(mark);
    return () => seen.disconnect();
  }, [showOtherPages, pageUp, othersWanted, pdfPath]);

  const loadPdf = useCallback(async () => {
    const bytes = base64ToBytes(await commands.read_file_base64({ path: pdfPath }));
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
                {!shown && <Typography.Text type="secondary">Loading page…</Typography.Text>}
                <div className="page-viewer-stack" data-page1-drawn={drawn ? 'true' : undefined} hidden={!shown}>
                  <canvas ref={pageCanvas} aria-label="Page 1" />
                  {withMarks && <canvas ref={marksCanvas} className="page-viewer-marks" aria-hidden />}
                </div>
              </>
            )}
            <figcaption>
              <Typography.Text type="secondary">{pageCount ? `Page 1 of ${pageCount}` : 'Page 1'}</Typography.Text>
            </figcaption>
          </figure>
          {/* The other pages once page 1 is up and they are scrolled near: their PDF and renderer
              would slow page 1 and the next copy down, and most copies are accepted from page 1. */}
          {showOtherPages && (drawn || failed) && !othersWanted && <div ref={othersMark} className="page-viewer-others-mark" />}
          {showOtherPages && othersWanted && (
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
