// The copy list: the own copies of the exam session in the output folder, listed again on demand.
// Refreshes asked for while one runs are folded into one more after it, and those the batch's work
// asks for are spaced out (BATCH_REFRESH_GAP_MS); the completed folder is listed at most every
// COMPLETED_LIST_MS unless forced.
import { isOwnCopy, newestFirst, oncePerStem } from '../copies';
import type { TimerHandle } from '../deps';
import type { Copy, Folder } from '../types';
import type { EngineCore } from './core';
import { ParseCache } from './parseCache';

export const COMPLETED_LIST_MS = 10000;
// Least time from the start of one copy-list refresh to a refresh asked for by the work of a batch
// (a sheet filed, an upload ended, a change seen by the output watcher). A batch changes the folders
// with every filing and upload stage, and each refresh lists and sends every record of them: with
// thousands of items waiting that cost more than the reading. Such refreshes are folded into one per
// gap; an operator's own action (review, Start, the folder drawer) still refreshes at once.
export const BATCH_REFRESH_GAP_MS = 500;
// ... and at least this many times as long as the last refresh took, so that listing a folder of
// thousands of waiting items never takes more than a small share of the page's time in a batch.
export const BATCH_REFRESH_COST_FACTOR = 4;

export class CopyList {
  private readonly cache = new ParseCache();
  private completed: { at: number; copies: Copy[] } | null = null;
  private refreshWanted = false;
  private refreshForce = false;
  private refreshRunning: Promise<void> | null = null;
  private batchRefresh: TimerHandle | null = null;
  private batchRefreshForce = false;
  private lastBatchRefreshAt = -Infinity;
  private lastRefreshMs = 0; // how long the last refresh took

  constructor(private readonly core: EngineCore) {}

  // Another exam session or user: nothing listed is kept.
  reset(): void {
    this.completed = null;
    this.core.listed = [];
    this.cache.clear();
  }

  // Other folders: the completed folder is listed again at the next refresh.
  forgetCompleted(): void {
    this.completed = null;
  }

  // Lists the output folder again. Calls made while a refresh runs are folded into one more
  // refresh after it; the promise settles once a refresh begun after the call has finished.
  refresh(force = false): Promise<void> {
    this.refreshWanted = true;
    this.refreshForce ||= force;
    this.refreshRunning ??= (async () => {
      try {
        while (this.refreshWanted) {
          this.refreshWanted = false;
          const forced = this.refreshForce;
          this.refreshForce = false;
          const began = this.core.clock.now();
          await this.refreshOnce(forced);
          this.lastRefreshMs = this.core.clock.now() - began;
        }
      } finally {
        this.refreshRunning = null;
      }
    })();
    return this.refreshRunning;
  }

  // A refresh asked for by the batch's work: at once when the last such refresh began at least the
  // gap ago, else one at the end of the gap for every request until then (forced if any was).
  refreshForBatch(force = false): void {
    const { clock } = this.core;
    this.batchRefreshForce ||= force;
    if (this.batchRefresh !== null) return;
    const run = () => {
      this.batchRefresh = null;
      const forced = this.batchRefreshForce;
      this.batchRefreshForce = false;
      this.lastBatchRefreshAt = clock.now();
      void this.refresh(forced);
    };
    const gap = Math.max(BATCH_REFRESH_GAP_MS, BATCH_REFRESH_COST_FACTOR * this.lastRefreshMs);
    const wait = this.lastBatchRefreshAt + gap - clock.now();
    if (wait <= 0) run();
    else this.batchRefresh = clock.setTimeout(run, wait);
  }

  // Watching stopped: a batch refresh still waiting is dropped.
  cancelBatchRefresh(): void {
    if (this.batchRefresh !== null) this.core.clock.clearTimeout(this.batchRefresh);
    this.batchRefresh = null;
  }

  private async refreshOnce(force: boolean) {
    const { core, cache } = this;
    const generation = core.generation;
    const moves = core.moves;
    const s = core.getSnapshot();
    if (!s.outputFolder || !s.format) return;
    const examSession = s.format;
    try {
      const output = (await core.expand(s.outputFolder)) as string;
      // With the watch folder the host gives back a sheet an older version left half-filed.
      const input = s.inputFolder ? ((await core.expand(s.inputFolder)) as string) : null;
      const list = async (folder: Folder) => {
        try {
          const ask = (known: Record<string, string>) =>
            core.host.commands.list_folder_items({
              outputFolder: output,
              folder,
              windowShortName: examSession.scanning_window.short_name,
              formatShortName: examSession.format_policy.short_name,
              known,
              inputFolder: input,
            });
          // The records held from earlier listings come back without their text when unchanged:
          // with thousands of copies a listing is then a few bytes per item, not the records.
          let entries = (await ask(cache.knownTags(folder))) ?? [];
          if (entries.some((entry) => entry.json === undefined && !cache.holds(entry, folder))) {
            entries = (await ask({})) ?? []; // one left out that is no longer held here
          }
          const copies: Copy[] = [];
          for (const entry of entries) {
            const copy = cache.copyOf(entry, folder);
            if (copy && isOwnCopy(copy, examSession.uuid, s.userName)) copies.push(copy);
          }
          return copies;
        } catch {
          return [];
        }
      };
      const listCompleted = force || !this.completed || core.clock.now() - this.completed.at > COMPLETED_LIST_MS;
      const [pending, queue, rejected, completed] = await Promise.all([
        list('pending'),
        list('queue'),
        list('rejected'),
        listCompleted ? list('completed') : Promise.resolve(null),
      ]);
      if (generation !== core.generation || s.outputFolder !== core.getSnapshot().outputFolder) return;
      if (moves !== core.moves) return; // listed before a review move: the refresh queued by it follows
      if (completed) this.completed = { at: core.clock.now(), copies: completed };
      cache.forgetUnlisted(listCompleted);
      // A copy in two listings (moved while they ran) counts where it went: the later stage of its
      // way (queue → completed after an upload, pending → queue or rejected after review).
      const listed = newestFirst(oncePerStem([...(this.completed?.copies ?? []), ...queue, ...rejected, ...pending]));
      // An unchanged folder keeps the list it had, so the views built on it are not rebuilt
      // (a periodic refresh of thousands of copies usually finds nothing new).
      if (!sameCopies(listed, core.listed)) core.listed = listed;
      core.update({ copiesLoaded: true });
    } catch {
      // the list stays as it was
    }
  }
}

function sameCopies(a: readonly Copy[], b: readonly Copy[]): boolean {
  return a.length === b.length && a.every((copy, i) => copy === b[i]);
}
