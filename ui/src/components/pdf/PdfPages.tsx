// The pages of a PDF drawn one canvas each, captioned "Page {n} of {total}". The bytes come from
// the caller (a host file read, a server download); pages are drawn at `scale` and shown at `zoom`.
import { useEffect, useRef, useState } from 'react';
import { Typography } from 'antd';
import { openPdf, type PdfDoc } from './pdfDocument';

export interface PdfPagesProps {
  // Resolves to the PDF's bytes; a new function means a new document.
  load: () => Promise<Uint8Array>;
  firstPage?: number; // 1-based; pages before it are left out (page 1 may be shown elsewhere)
  scale?: number;
  zoom?: number; // ignored with fitWidth
  fitWidth?: boolean; // pages as wide as their container (the container carries the zoom)
  onPageCount?: (count: number) => void;
  loadingText: string;
  errorText: string;
  onError?: (error: unknown) => void;
}

type State = { kind: 'loading' } | { kind: 'error' } | { kind: 'ready'; doc: PdfDoc };

export function PdfPages({ load, firstPage = 1, scale = 1.5, zoom = 1, fitWidth = false, onPageCount, loadingText, errorText, onError }: PdfPagesProps) {
  const [state, setState] = useState<State>({ kind: 'loading' });
  const onErrorRef = useRef(onError);
  const onCountRef = useRef(onPageCount);
  useEffect(() => {
    onErrorRef.current = onError;
    onCountRef.current = onPageCount;
  });

  useEffect(() => {
    let alive = true;
    let opened: PdfDoc | null = null;
    setState({ kind: 'loading' });
    load()
      .then(openPdf)
      .then((doc) => {
        opened = doc;
        if (!alive) return doc.close();
        onCountRef.current?.(doc.pageCount);
        setState({ kind: 'ready', doc });
      })
      .catch((error) => {
        if (!alive) return;
        onErrorRef.current?.(error);
        setState({ kind: 'error' });
      });
    return () => {
      alive = false;
      opened?.close();
    };
  }, [load]);

  if (state.kind === 'ready' && state.doc.pageCount < firstPage) return null;
  if (state.kind === 'loading') return <Typography.Text type="secondary">{loadingText}</Typography.Text>;
  if (state.kind === 'error') return <Typography.Text type="danger">{errorText}</Typography.Text>;
  const pages = [];
  for (let n = firstPage; n <= state.doc.pageCount; n++) pages.push(n);
  return (
    <div className="pdf-pages">
      {pages.map((n) => (
        <PdfPage key={n} doc={state.doc} n={n} scale={scale} zoom={fitWidth ? null : zoom} errorText={errorText} />
      ))}
    </div>
  );
}

function PdfPage({ doc, n, scale, zoom, errorText }: { doc: PdfDoc; n: number; scale: number; zoom: number | null; errorText: string }) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const [failed, setFailed] = useState(false);
  const [size, setSize] = useState<{ width: number; height: number } | null>(null);
  useEffect(() => {
    const target = canvas.current;
    if (!target) return;
    doc.renderPage(n, target, scale).then(
      () => setSize({ width: target.width, height: target.height }),
      () => setFailed(true),
    );
  }, [doc, n, scale]);
  return (
    <figure className="pdf-page" style={{ margin: '0 0 12px' }}>
      {failed ? (
        <Typography.Text type="danger">{errorText}</Typography.Text>
      ) : (
        <canvas
          ref={canvas}
          aria-label={`Page ${n} of ${doc.pageCount}`}
          style={zoom === null ? { width: '100%', height: 'auto' } : size ? { width: (size.width / scale) * zoom, height: (size.height / scale) * zoom } : undefined}
        />
      )}
      <figcaption>
        <Typography.Text type="secondary">{`Page ${n} of ${doc.pageCount}`}</Typography.Text>
      </figcaption>
    </figure>
  );
}
