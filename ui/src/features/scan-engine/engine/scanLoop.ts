// The scan loop: takes the next PDF of the watch folder, reads it (readPage) and files it
// (fileSheet, filing.ts), until a stop is requested, the generation changes or a host call fails.
// When the watch folder is empty it sleeps; new PDFs and stops wake it early.
//
// A backlog is read ahead (readAhead.ts): while one sheet is filed the next ones are being read on
// the host's workers. Filing, decisions, duplicate checks and the copy list stay one sheet at a
// time, in the order the sheets were taken; a stop drops what was read ahead and not filed (those
// PDFs stay in the watch folder), and the loop goes on only once the dropped reads have settled.
//
// Cancelling is cooperative: the loop tests "stop requested or generation changed" after every host
// call of a read and at every turn. A new exam session or user raises the generation, so late
// answers of an older one are dropped.
import { errorText, lastComponent, maskConfigOf, READ_ERROR_LIMIT, readErrorStopText } from '../reading';
import type { Template } from '../types';
import type { EngineCore } from './core';
import { fileSheet, type Outcome, type Sheet } from './filing';
import { orStop, stopKindOf } from './loopStop';
import { ReadAhead } from './readAhead';
import { readPage, type PageRead } from './readPage';

export const SLEEP_PDFS_WAITING_MS = 1000;
export const SLEEP_WATCHED_MS = 30000;
export const SLEEP_POLLING_MS = 2000;

// A sheet read ahead: the head of its record (taken when its read began) and what the read made.
interface AheadRead {
  sheet: Sheet;
  read: PageRead | null;
}

export class ScanLoop {
  private wake: (() => void) | null = null;
  // The reads a loop dropped as it left; the next loop reads nothing before they have settled.
  private settling: Promise<unknown> = Promise.resolve();

  constructor(private readonly core: EngineCore) {}

  async run(generation: number): Promise<void> {
    const { core } = this;
    const loop = core.loop;
    loop.active = true;
    loop.generation = generation;
    const cancelled = core.cancelledFor(generation);
    let ahead: ReadAhead<AheadRead> | null = null;
    try {
      const s = core.getSnapshot();
      const template = s.format?.format_policy.template ?? null;
      if (!s.inputFolder || !s.outputFolder || !template) {
        loop.stopRequested = true;
        return;
      }
      const input = (await core.expand(s.inputFolder)) as string;
      const output = (await core.expand(s.outputFolder)) as string;
      await this.settling;
      ahead = new ReadAhead<AheadRead>({
        next: (after) => core.host.commands.next_pending_file(after === null ? { inputFolder: input } : { inputFolder: input, after }) as Promise<string | null>,
        nextFew: async (after, limit) => {
          const listed = await core.host.commands.next_pending_file({ inputFolder: input, after, limit });
          return Array.isArray(listed) ? listed : listed ? [listed] : [];
        },
        read: async (pdfPath, dropped) => {
          const sheet = this.sheetOf(pdfPath, output, template);
          // The page count decides only against the template's total_sheets: read with the page then.
          const read = await readPage(core, pdfPath, template, sheet.head.maskConfig.total_sheets !== null);
          return { sheet, read: cancelled() || dropped() ? null : read };
        },
      });
      while (!cancelled()) {
        const next = await orStop('watch-folder', ahead.take());
        if (cancelled()) {
          if (next) this.settling = next.read;
          break;
        }
        if (!next) {
          const waiting = await orStop('watch-folder', core.host.commands.count_input_pdfs({ inputFolder: input }));
          if (cancelled()) break;
          await this.sleep(waiting > 0 ? SLEEP_PDFS_WAITING_MS : core.getSnapshot().watchers.input ? SLEEP_WATCHED_MS : SLEEP_POLLING_MS);
          continue;
        }
        core.update({ readingFile: lastComponent(next.pdfPath) });
        let outcome: Outcome;
        try {
          // The PDF stays in the watch folder when the read is cancelled.
          const { sheet, read } = await next.read;
          outcome = read === null || cancelled() ? null : await fileSheet(core, sheet, template, read, cancelled);
        } finally {
          if (core.generation === generation) core.update({ readingFile: null });
        }
        this.countReadErrors(outcome);
        // Stopped: what was read ahead is dropped, and a Start meanwhile goes on reading afresh.
        if (cancelled()) await ahead.drop();
      }
    } catch (error) {
      if (!cancelled()) core.update({ error: errorText(error), stopKind: stopKindOf(error), pauseReason: 'error' });
    } finally {
      if (ahead) this.settling = Promise.allSettled([this.settling, ahead.drop()]);
      loop.active = false;
      if (core.generation === generation) {
        loop.stopRequested = true;
        core.update({ running: false });
      } else if (loop.restartPending) {
        loop.restartPending = false;
        core.signals.start();
      }
    }
  }

  // Ends the loop's current sleep, if it sleeps.
  wakeUp(): void {
    this.wake?.();
  }

  // A sheet about to be read, with the head of its record taken now.
  private sheetOf(pdfPath: string, outputFolder: string, template: Template): Sheet {
    const s = this.core.getSnapshot();
    const examSession = s.format!;
    const startedAt = this.core.clock.now();
    return {
      pdfPath,
      outputFolder,
      examSession,
      startedAt,
      head: {
        scanningWindowFormat: examSession.uuid,
        scannedAt: new Date(startedAt).toISOString(),
        scannedBy: s.userName ?? '',
        maskConfig: maskConfigOf(template),
      },
    };
  }

  // PDFs in a row that could not be read stop the loop.
  private countReadErrors(outcome: Outcome) {
    const { core } = this;
    if (outcome === 'read-error') {
      core.loop.readErrors += 1;
      if (core.loop.readErrors >= READ_ERROR_LIMIT) {
        core.loop.readErrors = 0;
        core.loop.stopRequested = true;
        core.update({ error: readErrorStopText(READ_ERROR_LIMIT), stopKind: 'unreadable-pdfs', pauseReason: 'error' });
      }
    } else if (outcome !== null) {
      core.loop.readErrors = 0;
    }
  }

  private sleep(ms: number): Promise<void> {
    const { clock } = this.core;
    return new Promise((resolve) => {
      const done = () => {
        if (this.wake === done) this.wake = null;
        clock.clearTimeout(handle);
        resolve();
      };
      const handle = clock.setTimeout(done, ms);
      this.wake = done;
    });
  }
}
