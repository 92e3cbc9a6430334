// Page 1 previews by PDF path, shared by every view: a request is made once, a failed one is
// forgotten, and above 80 entries the oldest goes.
export type PreviewFetch = (pdfPath: string) => Promise<string>;

export class PreviewCache {
  private entries = new Map<string, Promise<string>>();
  constructor(
    private readonly fetch: PreviewFetch,
    private readonly limit = 80,
  ) {}

  get(pdfPath: string): Promise<string> {
    const known = this.entries.get(pdfPath);
    if (known) return known;
    const request = this.fetch(pdfPath).catch((error) => {
      if (this.entries.get(pdfPath) === request) this.entries.delete(pdfPath);
      throw error;
    });
    this.entries.set(pdfPath, request);
    while (this.entries.size > this.limit) this.entries.delete(this.entries.keys().next().value as string);
    return request;
  }
}

export const copyPdfPath = (copy: { dir: string; stem: string }) => `${copy.dir.replace(/\\/g, '/').replace(/\/$/, '')}/${copy.stem}.pdf`;
