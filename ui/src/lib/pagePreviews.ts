import { commands } from '@/platform/commands';

// Page-1 previews (the host's get_page_preview, a base64 PNG), held by PDF path and shared by every
// view of a copy (feed thumbnails, drawer, details, history). A request in flight is shared too;
// a failed one is forgotten so that the next look asks again; above the limit the oldest entry goes.
// A view that shows the page smaller than its pixels asks for a `scale` (0 < scale ≤ 1): the host
// sends a copy of width and height × scale, a fraction of the bytes to send, decode and draw. Each
// scale is held apart.
export type PreviewLoader = (pdfPath: string, scale: number) => Promise<string>;

// Scales the views ask for (few, so that views of the same size share entries).
export const PREVIEW_SCALE = { thumbnail: 0.125, card: 0.25, half: 0.5, full: 1 } as const;

export const PREVIEW_CACHE_LIMIT = 80;

export class PreviewCache {
  private readonly entries = new Map<string, Promise<string>>();

  constructor(
    private readonly load: PreviewLoader,
    private readonly limit = PREVIEW_CACHE_LIMIT,
  ) {}

  get(pdfPath: string, scale = 1): Promise<string> {
    const key = keyOf(pdfPath, scale);
    const held = this.entries.get(key);
    if (held) return held;
    const request = this.load(pdfPath, scale);
    this.entries.set(key, request);
    request.catch(() => {
      if (this.entries.get(key) === request) this.entries.delete(key);
    });
    while (this.entries.size > this.limit) this.entries.delete(this.entries.keys().next().value as string);
    return request;
  }

  // Drops a path at every scale (its file moved or changed).
  forget(pdfPath: string): void {
    for (const key of [...this.entries.keys()]) if (pathOfKey(key) === pdfPath) this.entries.delete(key);
  }

  get size() {
    return this.entries.size;
  }
}

const keyOf = (pdfPath: string, scale: number) => `${scale}\n${pdfPath}`;
const pathOfKey = (key: string) => key.slice(key.indexOf('\n') + 1);

// The PDF of a copy: its folder and stem.
export const pdfPathOf = (copy: { dir: string; stem: string }) => `${copy.dir.replace(/\\/g, '/').replace(/\/$/, '')}/${copy.stem}.pdf`;

// The one cache of the application.
export const pagePreviews = new PreviewCache((pdfPath, scale) =>
  commands.get_page_preview(scale < 1 ? { pdfPath, scale } : { pdfPath }),
);
