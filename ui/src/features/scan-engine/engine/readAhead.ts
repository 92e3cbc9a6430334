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
// beyond it were taken comes once the backlog is through. A source that lists several at once
// (next_pending_file with `limit`) is asked for a depth's worth of names per listing; the names not
// begun yet wait in order until the queue has room.

export interface ReadAheadSource<R> {
  // The first settled PDF of the watch folder whose name sorts after `after`'s (null: the first).
  next(after: string | null): Promise<string | null>;
  // The same, the first `limit` of them in order (fewer: the folder has no more for now).
  nextFew?(after: string | null, limit: number): Promise<string[]>;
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
  private last: string | null = null; // the last PDF listed; what follows is offered after it
  private offered: string[] = []; // listed after the ones in the queue, in order, not begun yet
  private exhausted = false; // the folder offered nothing (more) after `last`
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
        this.offered = [];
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
    this.offered = [];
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
    if ((this.exhausted && this.offered.length === 0) || this.queue.length >= this.depth) return Promise.resolve();
    return this.fill().catch(() => {
      this.exhausted = true;
    });
  }

  private fill(): Promise<void> {
    this.filling ??= (async () => {
      const epoch = this.epoch;
      // The body goes on once `filling` holds it: a fill that needs no listing (the names are
      // offered already) would otherwise end, and clear `filling`, before it was set.
      await undefined;
      try {
        while (this.epoch === epoch && this.queue.length < this.depth) {
          if (this.offered.length === 0) {
            if (this.exhausted) return;
            const { listed, more } = await this.list();
            if (this.epoch !== epoch) return;
            this.exhausted = !more;
            if (listed.length === 0) return;
            this.offered = listed;
            this.last = listed[listed.length - 1];
          }
          const pdfPath = this.offered.shift()!;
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

  // The next PDFs after `last`, and whether the folder may hold more after them.
  private async list(): Promise<{ listed: string[]; more: boolean }> {
    if (this.source.nextFew) {
      const listed = await this.source.nextFew(this.last, this.depth);
      return { listed, more: listed.length >= this.depth };
    }
    const next = await this.source.next(this.last);
    return next ? { listed: [next], more: true } : { listed: [], more: false };
  }
}
