// ScanEngine: the scan station's state holder. It runs the scan loop over the watch folder, keeps
// the list of local copies current (folder watcher events, polling as a fallback), starts uploads
// through the injected UploadModule and offers the review operations. All file work is the host's;
// the engine orchestrates and holds state. Plain TypeScript: host, server, clock and network are
// injected, so it runs in unit tests without React, a browser or real timers.
//
// The engine is a core (engine/core.ts: the snapshot, its derived fields and the signals) with one
// part per job on it, in engine/. The parts never call each other: a part raises a signal on the
// core, and this file connects each signal to the part that answers it. This file also holds the
// page's lifecycle (open, close, new inputs), which touches every part, and the public operations.
import type { EngineDeps } from './deps';
import type { EngineInputs, EngineState } from './state';
import type { Copy, DecodeResult } from './types';
import { BlankPageLoad } from './engine/blankPageLoad';
import { CopyList } from './engine/copyList';
import { EngineCore } from './engine/core';
import { freshSession, initialState } from './engine/derive';
import { FolderWatching } from './engine/folderWatching';
import { LoopControl } from './engine/loopControl';
import { ReviewOperations } from './engine/review';
import { ScanLoop } from './engine/scanLoop';
import { Settings, type StationFolders } from './engine/settings';
import { UploadDriver } from './engine/uploadDriver';
import { WatchFolderCount } from './engine/watchFolderCount';

export { SETTINGS_FILE, AUDIT_SESSIONS_KEY, AUDIT_ALERT_KEY } from './engine/settings';
export { TICK_MS, FULL_REFRESH_EVERY_TICKS } from './engine/folderWatching';
export { COMPLETED_LIST_MS, BATCH_REFRESH_GAP_MS, BATCH_REFRESH_COST_FACTOR } from './engine/copyList';
export { DRAIN_EVERY_MS, COUNTS_AFTER_UPLOAD_MS } from './engine/uploadDriver';
export { SLEEP_PDFS_WAITING_MS, SLEEP_WATCHED_MS, SLEEP_POLLING_MS } from './engine/scanLoop';

export class ScanEngine {
  private readonly core: EngineCore;
  private readonly settings: Settings;
  private readonly control: LoopControl;
  private readonly loop: ScanLoop;
  private readonly copyList: CopyList;
  private readonly watchFolder: WatchFolderCount;
  private readonly watching: FolderWatching;
  private readonly uploads: UploadDriver;
  private readonly review: ReviewOperations;
  private readonly blankPage: BlankPageLoad;
  private unsubscribeNetwork: (() => void) | null = null;

  constructor(deps: EngineDeps, inputs: EngineInputs = { examSession: null, userName: '', unlocked: false }) {
    const core = (this.core = new EngineCore(deps, initialState(inputs, deps.network.online())));
    this.settings = new Settings(core);
    this.control = new LoopControl(core);
    this.loop = new ScanLoop(core);
    this.copyList = new CopyList(core);
    this.watchFolder = new WatchFolderCount(core);
    this.watching = new FolderWatching(core);
    this.uploads = new UploadDriver(core);
    this.review = new ReviewOperations(core);
    this.blankPage = new BlankPageLoad(core);
    core.signals = {
      refreshWanted: (force) => this.copyList.refreshForBatch(force),
      refreshCopies: (force) => this.copyList.refresh(force),
      uploadItem: (itemDir, recordText) => this.uploads.uploadItem(itemDir, recordText),
      start: () => this.control.start(),
      runLoop: (generation) => void this.loop.run(generation),
      wakeLoop: () => this.loop.wakeUp(),
      countWatchFolder: () => this.watchFolder.count(),
      auditSeed: (examSessionUuid) => this.settings.auditSeedOf(examSessionUuid),
    };
  }

  // ---- store ----

  getSnapshot = (): EngineState => this.core.getSnapshot();

  subscribe = (listener: () => void): (() => void) => this.core.subscribe(listener);

  // ---- page lifecycle ----

  // The page opened: read the station settings, then watch, poll, drain and fetch what the exam
  // session needs.
  open(): Promise<void> {
    const { core } = this;
    if (core.opened) return Promise.resolve();
    core.opened = true;
    this.unsubscribeNetwork = core.network.subscribe(() => {
      core.update({});
      this.uploads.restartDraining();
    });
    return this.settings.open(() => this.sessionChanged(null));
  }

  // The page closed: the loop leaves at its next test; watching, polling and draining stop.
  close(): void {
    const { core } = this;
    if (!core.opened) return;
    core.opened = false;
    core.generation += 1;
    core.loop.stopRequested = true;
    core.loop.restartPending = false;
    this.loop.wakeUp();
    this.stopWatching();
    this.uploads.stop();
    this.unsubscribeNetwork?.();
    this.unsubscribeNetwork = null;
  }

  // New inputs from the page. Another exam session or user starts the engine afresh.
  setInputs(inputs: EngineInputs): void {
    const { core } = this;
    const before = core.getSnapshot();
    const anotherSession = (before.format?.uuid ?? null) !== (inputs.examSession?.uuid ?? null) || before.userName !== inputs.userName;
    const previousPolicy = before.format?.format_policy.uuid ?? null;
    if (anotherSession) this.reset();
    core.update({ format: inputs.examSession, userName: inputs.userName, unlocked: inputs.unlocked });
    if (anotherSession) core.update({ auditEvery: this.settings.auditEveryOf(inputs.examSession?.uuid ?? null) });
    if (anotherSession && core.opened) this.sessionChanged(previousPolicy);
  }

  private reset() {
    const { core } = this;
    core.generation += 1;
    Object.assign(core.loop, { stopRequested: true, restartPending: false, heldByOperator: false, readErrors: 0 });
    this.watchFolder.forget();
    this.copyList.reset();
    this.loop.wakeUp();
    core.update(freshSession());
  }

  // After opening or another exam session/user: blank page, counts, watching and draining.
  private sessionChanged(previousPolicy: string | null) {
    const policy = this.core.getSnapshot().format?.format_policy.uuid ?? null;
    if (policy !== previousPolicy || this.blankPage.policy !== policy) void this.blankPage.load(policy);
    void this.uploads.refreshUploadedCount();
    void this.startWatching();
    this.uploads.restartDraining();
  }

  private startWatching(): Promise<void> {
    this.stopWatching();
    return this.watching.start();
  }

  private stopWatching() {
    this.watching.stop();
    this.copyList.cancelBatchRefresh();
  }

  // ---- settings ----

  setFolders = (folders: StationFolders): Promise<void> =>
    this.settings.setFolders(folders, () => {
      this.watchFolder.forget();
      this.copyList.forgetCompleted();
      if (this.core.opened) {
        void this.startWatching();
        this.uploads.restartDraining();
      }
    });

  setPauseOnIssue = (on: boolean): void => this.settings.setPauseOnIssue(on);

  // "Audit 1 in N accepted sheets" for the selected exam session; 0 turns auditing off.
  setAuditEvery = (every: number): void => this.settings.setAuditEvery(every);

  setAuditAlertBound = (bound: number): void => this.settings.setAuditAlertBound(bound);

  // ---- Start and Pause ----

  start = (): void => this.control.start();

  // The operator's Pause: it holds until Start ("Nothing new will be read").
  pause = (): void => this.control.pause();

  // The lock's pause: the loop stops, and new PDFs start it again once the station is unlocked.
  pauseForLock = (): void => this.control.pauseForLock();

  dismissAttention = (): void => this.control.dismissAttention();

  // ---- the copy list and the watch folder ----

  // Lists the output folder again. Calls made while a refresh runs are folded into one more
  // refresh after it; the promise settles once a refresh begun after the call has finished.
  refreshCopies = (force = false): Promise<void> => this.copyList.refresh(force);

  countWatchFolder = (): Promise<void> => this.watchFolder.count();

  // ---- uploads ----

  retryUploads = (): void => {
    void this.uploads.drain();
  };

  // A sheet of this exam session was removed or changed on the server (the group table, the
  // duplicate comparison): the uploaded count is asked again at once.
  serverSheetsChanged = (): void => {
    void this.uploads.refreshUploadedCount();
  };

  // ---- review operations ----

  updateCopyValues = (copy: Copy, values: Record<string, string>): Promise<void> => this.review.updateCopyValues(copy, values);

  acceptCopy = (copy: Copy, values?: Record<string, string>): Promise<void> => this.review.acceptCopy(copy, values);

  rejectCopy = (copy: Copy): Promise<void> => this.review.rejectCopy(copy);

  rereadCopy = (copy: Copy): Promise<DecodeResult> => this.review.rereadCopy(copy);
}

export function createScanEngine(deps: EngineDeps, inputs?: EngineInputs): ScanEngine {
  return new ScanEngine(deps, inputs);
}
