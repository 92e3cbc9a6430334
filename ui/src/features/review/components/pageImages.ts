// Page 1's image for the page viewer, decoded from the host's preview PNG (pagePreviews.ts). The
// PNG is decoded off the page's thread (createImageBitmap) where the web view can; an <img>
// otherwise. The copy likely shown next can be decoded ahead: the viewer that shows it takes the
// decoded image over (and closes it when done); an image decoded ahead and never taken is closed
// once newer ones push it out.
import { base64ToBytes } from '@/components/pdf';
import { pagePreviews } from '@/lib/pagePreviews';

export interface DecodedImage {
  source: CanvasImageSource;
  width: number;
  height: number;
  close(): void;
}

export async function decodePreview(base64: string): Promise<DecodedImage> {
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

const AHEAD_LIMIT = 2;
const ahead = new Map<string, Promise<DecodedImage>>();
const keyOf = (pdfPath: string, scale: number) => `${scale}\n${pdfPath}`;

// Decodes a page ahead of its viewer (errors are the viewer's to meet when it asks).
export function predecodePage(pdfPath: string, scale: number): void {
  const key = keyOf(pdfPath, scale);
  if (ahead.has(key)) return;
  const decoding = pagePreviews.get(pdfPath, scale).then(decodePreview);
  ahead.set(key, decoding);
  decoding.catch(() => {
    if (ahead.get(key) === decoding) ahead.delete(key);
  });
  while (ahead.size > AHEAD_LIMIT) {
    const [oldest, dropped] = ahead.entries().next().value as [string, Promise<DecodedImage>];
    ahead.delete(oldest);
    dropped.then((img) => img.close(), () => {});
  }
}

// The decoded page, taken over from one decoded ahead or decoded now; the caller closes it.
export function decodedPage(pdfPath: string, scale: number): Promise<DecodedImage> {
  const key = keyOf(pdfPath, scale);
  const held = ahead.get(key);
  if (held) {
    ahead.delete(key);
    return held;
  }
  return pagePreviews.get(pdfPath, scale).then(decodePreview);
}
