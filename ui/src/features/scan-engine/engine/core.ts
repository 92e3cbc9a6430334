// The engine's core: the injected dependencies, the snapshot with its derived fields, the
// listeners, and the few pieces of state that several parts read (the generation, the loop's
// flags, the own copies as listed, the blank page path). Every part of the engine works on the
// core alone; when one part's work wants another's (a sheet filed wants a refresh and an upload),
// it raises a signal on the core, and the engine connects each signal to the part that answers it.
import { consoleLog, type Clock, type EngineDeps, type EngineHost, type EngineLog, type EngineServer, type Network } from '../deps';
import { expandFolder } from '../folders';
import type { EngineState } from '../state';
import type { Copy } from '../types';
import { unavailableUploads, type UploadModule } from '../uploadModule';
import { derive, sameFields, type CopyMemo } from './derive';

// What one part asks of another, through the core.
export interface EngineSignals {
  // The batch's work changed the output folder (a sheet filed, an upload ended, a watcher event):
  // a refresh of the copy list, folded with others; `force` lists the completed folder too.
  refreshWanted(force?: boolean): void;
  // A refresh of the copy list at once; settles once a refresh begun after the call has finished.
  refreshCopies(force?: boolean): Promise<void>;
  // Upload this item folder (a sheet filed or accepted into the queue); `recordText` is the
  // record it was just filed with, when the caller holds it (the upload then does not read it).
  uploadItem(itemDir: string, recordText?: string): void;
  // Start the loop, as the operator's Start does.
  start(): void;
  // Run the scan loop for this generation (Start asks for it).
  runLoop(generation: number): void;
  // End the loop's current sleep (new PDFs, a stop).
  wakeLoop(): void;
  // Count the watch folder again.
  countWatchFolder(): Promise<void>;
  // The exam session's audit seed, made and saved on first use.
  auditSeed(examSessionUuid: string): Promise<string>;
}

// The loop's flags, shared by Start and Pause, the scan loop and the page's lifecycle.
export interface LoopFlags {
  stopRequested: boolean;
  active: boolean;
  generation: number; // the generation the running loop belongs to
  restartPending: boolean;
  readErrors: number; // consecutive read errors
  // The operator pressed Pause: new PDFs do not start the loop again, only Start does. (A stop for
  // review, on an error or for the lock gives way to new PDFs.)
  heldByOperator: boolean;
}

const notConnected = (): never => {
  throw new Error('engine signal not connected');
};

export class EngineCore {
  readonly host: EngineHost;
  readonly server: EngineServer;
  readonly clock: Clock;
  readonly network: Network;
  readonly uploadModule: UploadModule;
  readonly log: EngineLog;

  // Raised by a new exam session or user and by closing the page: late answers of an older
  // generation are dropped.
  generation = 0;
  opened = false;
  readonly loop: LoopFlags = { stopRequested: true, active: false, generation: -1, restartPending: false, readErrors: 0, heldByOperator: false };
  // Own copies as listed, before the live overlay; the copy list sets it, review shows its moves in it.
  listed: Copy[] = [];
  moves = 0; // items moved by review (acceptCopy, rejectCopy)
  blankPath: string | null = null;
  signals: EngineSignals = {
    refreshWanted: notConnected,
    refreshCopies: notConnected,
    uploadItem: notConnected,
    start: notConnected,
    runLoop: notConnected,
    wakeLoop: notConnected,
    countWatchFolder: notConnected,
    auditSeed: notConnected,
  };

  private snapshot: EngineState;
  private readonly listeners = new Set<() => void>();
  private readonly derived: { memo: CopyMemo | null } = { memo: null };
  private home: string | null = null;

  constructor(deps: EngineDeps, initial: EngineState) {
    this.host = deps.host;
    this.server = deps.server;
    this.clock = deps.clock;
    this.network = deps.network;
    this.uploadModule = deps.uploads ?? unavailableUploads;
    this.log = deps.log ?? consoleLog;
    this.snapshot = derive(initial, [], this.derived);
  }

  // ---- store ----

  getSnapshot = (): EngineState => this.snapshot;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  // A change that leaves every field as it was keeps the snapshot and tells no one: a periodic
  // refresh or count that finds nothing new then renders nothing (each render of the console is
  // work for the web view on an idle station).
  update(change: Partial<EngineState>): void {
    const next = derive({ ...this.snapshot, ...change, online: this.network.online() }, this.listed, this.derived);
    if (sameFields(next, this.snapshot)) return;
    this.snapshot = next;
    for (const l of [...this.listeners]) l();
  }

  // The loop should stop at its next test, or was started for an older generation.
  cancelledFor(generation: number): () => boolean {
    return () => this.loop.stopRequested || this.generation !== generation;
  }

  // A stored folder ("~" for the home folder) as the host wants it.
  async expand(folder: string | null): Promise<string | null> {
    if (folder === null) return null;
    if (!folder.startsWith('~')) return folder;
    this.home ??= await this.host.homeDir();
    return expandFolder(folder, this.home);
  }

  // A copy moved by review, in the list until the refresh started here lists it; a refresh that was
  // already listing may have seen the item before the move, so its list is not taken.
  showMoved(moved: Copy): void {
    this.moves += 1;
    if (this.listed.some((c) => c.stem === moved.stem)) {
      this.listed = this.listed.map((c) => (c.stem === moved.stem ? moved : c));
      this.update({});
    }
    void this.signals.refreshCopies();
  }
}
