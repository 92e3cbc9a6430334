// pdf.js behind one small interface: open a PDF from its bytes, draw a page onto a canvas at a
// scale. The library and its worker are loaded on first use; the worker file is bundled with the
// UI by Vite (an asset under /assets/), so nothing is fetched from outside the application.
import type { PDFDocumentProxy } from 'pdfjs-dist';

export interface PdfDoc {
  readonly pageCount: number;
  // Draws page n (1-based) onto the canvas at the scale; resolves when drawn.
  renderPage(n: number, canvas: HTMLCanvasElement, scale: number): Promise<void>;
  close(): void;
}

let library: Promise<typeof import('pdfjs-dist')> | null = null;

function loadLibrary() {
  library ??= (async () => {
    const [pdfjs, worker] = await Promise.all([import('pdfjs-dist'), import('pdfjs-dist/build/pdf.worker.min.mjs?url')]);
    pdfjs.GlobalWorkerOptions.workerSrc = worker.default;
    return pdfjs;
  })();
  library.catch(() => {
    library = null; // a failed load is tried again next time
  });
  return library;
}

export function base64ToBytes(base64: string): Uint8Array {
  const text = atob(base64);
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
  return bytes;
}

export async function openPdf(bytes: Uint8Array): Promise<PdfDoc> {
  const pdfjs = await loadLibrary();
  // pdf.js takes the buffer over (transfers it to the worker): give it a copy.
  const doc: PDFDocumentProxy = await pdfjs.getDocument({ data: bytes.slice(), isEvalSupported: false }).promise;
  return {
    pageCount: doc.numPages,
    async renderPage(n, canvas, scale) {
      const page = await doc.getPage(n);
      const viewport = page.getViewport({ scale });
      canvas.width = Math.floor(viewport.width);
      canvas.height = Math.floor(viewport.height);
      await page.render({ canvas, viewport }).promise;
    },
    close() {
      void doc.destroy();
    },
  };
}
