// The scan loop: takes the next PDF of the watch folder, reads it (readPage) and files it
// (fileSheet, filing.ts), until a stop is requested, the generation changes or a host call fails.
// When the watch folder is empty it sleeps; new PDFs and stops wake it early.
//
// Cancelling is cooperative: the loop tests "stop requested or generation changed" after every host
// call of a read and at every turn. A new exam session or user raises the generation, so late
// answers of an older one are dropped.
import { errorText, lastComponent, maskConfigOf, READ_ERROR_LIMIT, readErrorStopText } from '../reading';
import type { Template } from '../types';
import type { EngineCore } from './core';
import { fileSheet, type Outcome, type Sheet } from './filing';
import { orStop, stopKindOf } from './loopStop';
import { readPage } from './readPage';

export const SLEEP_PDFS_WAITING_MS = 1000;
export const SLEEP_WATCHED_MS = 30000;
export const SLEEP_POLLING_MS = 2000;

export class ScanLoop {
  private wake: (() => void) | null = null;

  constructor(private readonly core: EngineCore) {}

  async run(generation: number): Promise<void> {
    const { core } = this;
    const loop = core.loop;
    loop.active = true;
    loop.generation = generation;
    const cancelled = core.cancelledFor(generation);
    try {
      const s = core.getSnapshot();
      const template = s.format?.format_policy.template ?? null;
      if (!s.inputFolder || !s.outputFolder || !template) {
        loop.stopRequested = true;
        return;
      }
      const input = (await core.expand(s.inputFolder)) as string;
      const output = (await core.expand(s.outputFolder)) as string;
      while (!cancelled()) {
        const next = await orStop('watch-folder', core.host.commands.next_pending_file({ inputFolder: input }));
        if (cancelled()) break;
        if (!next) {
          const waiting = await orStop('watch-folder', core.host.commands.count_input_pdfs({ inputFolder: input }));
          if (cancelled()) break;
          await this.sleep(waiting > 0 ? SLEEP_PDFS_WAITING_MS : core.getSnapshot().watchers.input ? SLEEP_WATCHED_MS : SLEEP_POLLING_MS);
          continue;
        }
        core.update({ readingFile: lastComponent(next) });
        let outcome: Outcome;
        try {
          // The PDF stays in the watch folder when the read is cancelled.
          const sheet = this.sheetOf(next, output, template);
          const read = await readPage(core, next, template, cancelled);
          outcome = read === null || cancelled() ? null : await fileSheet(core, sheet, template, read, cancelled);
        } finally {
          if (core.generation === generation) core.update({ readingFile: null });
        }
        this.countReadErrors(outcome);
      }
    } catch (error) {
      if (!cancelled()) core.update({ error: errorText(error), stopKind: stopKindOf(error), pauseReason: 'error' });
    } finally {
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
