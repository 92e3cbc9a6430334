// Reading a backlog ahead of the scan loop. While the loop files one sheet (decision, duplicate
// check, finalize_scan, in the order the sheets were taken), the next ones are already being read
// (extract, align, decode) on the host's workers, a few at once. The loop takes the sheets one by
// one in the order the watch folder offered them, each with its read begun earlier.
//
// Only reading runs ahead: nothing read ahead is filed until the loop takes it, so a stop (Pause,
// review, three unreadable PDFs, a new exam session) that drops what was not taken leaves those
// PDFs in the watch folder, to be read again after Start.
//
// A dropped read stops at its next step whatever the loop does meanwhile (a Start clears the stop
// that dropped it), and drop() tells when the dropped reads have settled: the next loop waits for
// that before it reads, so that one PDF is never read twice at the same time.
//
// Which PDFs come next: the folder's first settled PDF when nothing is in flight, else the first
// after the last one taken in (next_pending_file with `after`). A PDF that settled after the ones
// beyond it were taken comes once the backlog is through.

export interface ReadAheadSource<R> {
  // The first settled PDF of the watch folder whose name sorts after `after`'s (null: the first).
  next(after: string | null): Promise<string | null>;
  // Begins reading one PDF; settles with what the read made of it (a failed read is a result too).
  // `dropped` turns true once the read is dropped: it then stops at its next step.
  read(pdfPath: string, dropped: () => boolean): Promise<R>;
}

export interface TakenSheet<R> {
  pdfPath: string;
  read: Promise<R>;
}

export const READ_AHEAD = 8;

export class ReadAhead<R> {
  private queue: (TakenSheet<R> & { dropped: boolean })[] = [];
  private last: string | null = null; // the last PDF taken in; what follows is offered after it
  private exhausted = false; // the folder offered nothing after `last`
  private filling: Promise<void> | null = null;
  private epoch = 0; // a drop makes a fill in progress forget what it finds
  private dropped: Promise<unknown>[] = [];

  constructor(
    private readonly source: ReadAheadSource<R>,
    private readonly depth = READ_AHEAD,
  ) {}

  // The next sheet in the order taken, its read begun (now or earlier); null when the watch folder
  // offers none. A failure to list the folder rejects.
  async take(): Promise<TakenSheet<R> | null> {
    if (this.queue.length === 0) {
      // Nothing in flight: every PDF still in the folder is one not taken yet.
      await this.filling;
      if (this.queue.length === 0) {
        this.last = null;
        this.exhausted = false;
        await this.fill();
      }
    }
    const sheet = this.queue.shift();
    if (!sheet) return null;
    void this.refill();
    return { pdfPath: sheet.pdfPath, read: sheet.read };
  }

  // Forgets every sheet not taken yet; resolves once their reads have settled.
  async drop(): Promise<void> {
    this.epoch += 1;
    for (const sheet of this.queue) sheet.dropped = true;
    this.dropped.push(...this.queue.map((s) => s.read));
    this.queue = [];
    this.last = null;
    this.exhausted = false;
    const settling = this.dropped.splice(0);
    await Promise.allSettled([this.filling, ...settling]);
  }

  // Sheets read ahead and not taken yet.
  get waiting(): number {
    return this.queue.length;
  }

  // Tops the queue up in the background; a failure to list shows at the next take() that needs it.
  private refill(): Promise<void> {
    if (this.exhausted || this.queue.length >= this.depth) return Promise.resolve();
    return this.fill().catch(() => {
      this.exhausted = true;
    });
  }

  private fill(): Promise<void> {
    this.filling ??= (async () => {
      const epoch = this.epoch;
      try {
        while (this.epoch === epoch && !this.exhausted && this.queue.length < this.depth) {
          const pdfPath = await this.source.next(this.last);
          if (this.epoch !== epoch) return;
          if (!pdfPath) {
            this.exhausted = true;
            return;
          }
          this.last = pdfPath;
          const sheet = { pdfPath, read: Promise.resolve() as Promise<R>, dropped: false };
          sheet.read = this.source.read(pdfPath, () => sheet.dropped);
          sheet.read.catch(() => {}); // settled by whoever takes it; never an unhandled rejection
          this.queue.push(sheet);
        }
      } finally {
        this.filling = null;
      }
    })();
    return this.filling;
  }
}
