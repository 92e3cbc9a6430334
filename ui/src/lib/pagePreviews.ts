import { command } from '@/platform/services';

// Page-1 previews (the host's get_page_preview, a base64 PNG), held by PDF path and shared by every
// view of a copy (feed thumbnails, drawer, details, history). A request in flight is shared too;
// a failed one is forgotten so that the next look asks again; above the limit the oldest entry goes.
export type PreviewLoader = (pdfPath: string) => Promise<string>;

export const PREVIEW_CACHE_LIMIT = 80;

export class PreviewCache {
  private readonly entries = new Map<string, Promise<string>>();

  constructor(
    private readonly load: PreviewLoader,
    private readonly limit = PREVIEW_CACHE_LIMIT,
  ) {}

  get(pdfPath: string): Promise<string> {
    const held = this.entries.get(pdfPath);
    if (held) return held;
    const request = this.load(pdfPath);
    this.entries.set(pdfPath, request);
    request.catch(() => {
      if (this.entries.get(pdfPath) === request) this.entries.delete(pdfPath);
    });
    while (this.entries.size > this.limit) this.entries.delete(this.entries.keys().next().value as string);
    return request;
  }

  // Drops a path (its file moved or changed).
  forget(pdfPath: string): void {
    this.entries.delete(pdfPath);
  }

  get size() {
    return this.entries.size;
  }
}

// The PDF of a copy: its folder and stem.
export const pdfPathOf = (copy: { dir: string; stem: string }) => `${copy.dir.replace(/\\/g, '/').replace(/\/$/, '')}/${copy.stem}.pdf`;

// The one cache of the application.
export const pagePreviews = new PreviewCache((pdfPath) => command<string>('get_page_preview', { pdfPath }));
