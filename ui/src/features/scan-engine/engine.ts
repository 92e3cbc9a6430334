// ScanEngine: the scan station's state holder. It runs the scan loop over the watch folder, keeps
// the list of local copies current (folder watcher events, polling as a fallback), starts uploads
// through the injected UploadModule and offers the review operations. All file work is the host's;
// the engine orchestrates and holds state. Plain TypeScript: host, server, clock and network are
// injected, so it runs in unit tests without React, a browser or real timers.
//
// Cancelling is cooperative: the loop tests "stop requested or generation changed" after every host
// call of a read and at every turn. A new exam session or user raises the generation, so late
// answers of an older one are dropped.
import { copiesOfSession, copyFromEntry, isOwnCopy, movedCopy, newestFirst, oncePerStem, withLiveStatus } from './copies';
import { consoleLog, type Clock, type EngineDeps, type EngineHost, type EngineLog, type EngineServer, type Network, type TimerHandle } from './deps';
import { expandFolder } from './folders';
import {
  decisionOf,
  errorText,
  lastComponent,
  maskConfigOf,
  READ_ERROR_LIMIT,
  readErrorStopText,
  readRecord,
  rejectedRecord,
} from './reading';
import { rejectOf } from './rejection';
import { loopStateOf, STALL_NOTICE_MS, type EngineInputs, type EngineState, type StalledStep, type StopKind } from './state';
import { unavailableUploads, type UploadModule } from './uploadModule';
import type { Copy, DecodeResult, Decision, Folder, FolderEntry, Template, UploadEvent, UploadProgress } from './types';
import { blankPageBase64 } from './blankPage';
import { auditKeyOf, auditRecordKeys, DEFAULT_ALERT_BOUND, DEFAULT_AUDIT_EVERY, drawAudit, newAuditSeed } from './auditDraw';

export const SETTINGS_FILE = 'scan-folders.json';
// Station settings of the audit: per exam session uuid {every: N of "1 in N" (0: off), seed}, and
// the bound on the error rate above which the console alerts.
export const AUDIT_SESSIONS_KEY = 'audit_sessions';
export const AUDIT_ALERT_KEY = 'audit_alert_bound';

interface AuditSetting {
  every: number;
  seed: string;
}
export const TICK_MS = 2000;
export const FULL_REFRESH_EVERY_TICKS = 15;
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
export const DRAIN_EVERY_MS = 30000;
export const COUNTS_AFTER_UPLOAD_MS = 1500;
export const SLEEP_PDFS_WAITING_MS = 1000;
export const SLEEP_WATCHED_MS = 30000;
export const SLEEP_POLLING_MS = 2000;

// A host call of the loop that failed, with what its failure means for the operator.
class LoopStop extends Error {
  constructor(
    readonly kind: StopKind,
    cause: unknown,
  ) {
    super(errorText(cause));
  }
}

// A full disk says so whichever call met it.
const NO_SPACE = /no space left on device/i;
const stopKindOf = (error: unknown): StopKind =>
  NO_SPACE.test(errorText(error)) ? 'disk-full' : error instanceof LoopStop ? error.kind : 'filing';

// Runs one host call of the loop; its failure stops the loop as `kind`.
async function orStop<T>(kind: StopKind, call: Promise<T>): Promise<T> {
  try {
    return await call;
  } catch (error) {
    throw new LoopStop(kind, error);
  }
}

// The host's refusal to file over an existing item.
const ITEM_TAKEN = 'item already exists: ';
const FILE_NAME_RETRIES = 5;

type Outcome = Decision | 'read-error' | null; // null: cancelled

export class ScanEngine {
  private readonly host: EngineHost;
  private readonly server: EngineServer;
  private readonly clock: Clock;
  private readonly network: Network;
  private readonly uploadModule: UploadModule;
  private readonly log: EngineLog;

  private snapshot: EngineState;
  private readonly listeners = new Set<() => void>();

  // loop control
  private stopRequested = true;
  private loopActive = false;
  private generation = 0;
  private loopGeneration = -1;
  private restartPending = false;
  private readErrors = 0;
  private wake: (() => void) | null = null;
  // The operator pressed Pause: new PDFs do not start the loop again, only Start does. (A stop for
  // review, on an error or for the lock gives way to new PDFs.)
  private heldByOperator = false;

  // caches and bookkeeping
  private home: string | null = null;
  private lastCount: { folder: string; count: number } | null = null;
  private blankPath: string | null = null;
  private blankPolicy: string | null = null;
  private completed: { at: number; copies: Copy[] } | null = null;
  private listed: Copy[] = []; // own copies as listed, before the live overlay
  private readonly derived: { memo: CopyMemo | null } = { memo: null };
  private refreshWanted = false;
  private refreshForce = false;
  private refreshRunning: Promise<void> | null = null;
  private batchRefresh: TimerHandle | null = null;
  private batchRefreshForce = false;
  private lastBatchRefreshAt = -Infinity;
  private lastRefreshMs = 0; // how long the last refresh took
  // Listed items by folder, then stem: the tag of their record file (or, from a host without tags,
  // the record's text) and the Copy made of it.
  private readonly parsed = new Map<Folder, Map<string, ParsedItem>>();
  private auditSessions: Record<string, AuditSetting> = {};
  private refreshCount = 0;
  private moves = 0; // items moved by review (acceptCopy, rejectCopy)

  // watching, polling, draining
  private opened = false;
  private watchToken = 0;
  private unlistenFolders: (() => void) | null = null;
  private tickHandle: TimerHandle | null = null;
  private ticks = 0;
  private drainHandle: TimerHandle | null = null;
  private countsHandle: TimerHandle | null = null;
  private unsubscribeNetwork: (() => void) | null = null;

  constructor(deps: EngineDeps, inputs: EngineInputs = { format: null, userName: '', unlocked: false }) {
    this.host = deps.host;
    this.server = deps.server;
    this.clock = deps.clock;
    this.network = deps.network;
    this.uploadModule = deps.uploads ?? unavailableUploads;
    this.log = deps.log ?? consoleLog;
    this.snapshot = derive({
      format: inputs.format,
      userName: inputs.userName,
      unlocked: inputs.unlocked,
      template: null,
      formatUuid: null,
      windowShortName: null,
      formatShortName: null,
      settingsLoaded: false,
      inputFolder: null,
      outputFolder: null,
      foldersConfigured: false,
      pauseOnIssue: true,
      auditEvery: DEFAULT_AUDIT_EVERY,
      auditAlertBound: DEFAULT_ALERT_BOUND,
      running: false,
      readingFile: null,
      stalled: null,
      pauseReason: null,
      error: null,
      stopKind: null,
      attentionStem: null,
      session: null,
      lastStem: null,
      inFolder: 0,
      folderReachable: null,
      watchers: { input: false, output: false },
      copies: [],
      copiesLoaded: false,
      sessionCopies: [],
      uploads: {},
      uploadedCount: undefined,
      uploadedCountError: false,
      online: this.network.online(),
      folderEmpty: false,
      loopState: 'no-paper',
    }, [], this.derived);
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
  private update(change: Partial<EngineState>) {
    const next = derive({ ...this.snapshot, ...change, online: this.network.online() }, this.listed, this.derived);
    if (sameFields(next, this.snapshot)) return;
    this.snapshot = next;
    for (const l of [...this.listeners]) l();
  }

  // ---- page lifecycle ----

  // The page opened: read the station settings, then watch, poll, drain and fetch what the exam
  // session needs.
  async open(): Promise<void> {
    if (this.opened) return;
    this.opened = true;
    this.unsubscribeNetwork = this.network.subscribe(() => {
      this.update({});
      this.restartDraining();
    });
    let settings: Record<string, unknown> = {};
    try {
      settings = (await this.host.store.load(SETTINGS_FILE)) ?? {};
    } catch {
      settings = {};
    }
    if (!this.opened) return;
    const folder = (v: unknown) => (typeof v === 'string' && v !== '' ? v : null);
    this.auditSessions = auditSessionsOf(settings[AUDIT_SESSIONS_KEY]);
    const alert = settings[AUDIT_ALERT_KEY];
    this.update({
      auditEvery: this.auditSettingOf(this.snapshot.format?.uuid ?? null).every,
      auditAlertBound: typeof alert === 'number' && alert > 0 && alert < 1 ? alert : DEFAULT_ALERT_BOUND,
      settingsLoaded: true,
      inputFolder: folder(settings.input_folder),
      outputFolder: folder(settings.output_folder),
      pauseOnIssue: typeof settings.pause_on_review === 'boolean' ? settings.pause_on_review : true,
    });
    this.sessionChanged(null);
  }

  // The page closed: the loop leaves at its next test; watching, polling and draining stop.
  close(): void {
    if (!this.opened) return;
    this.opened = false;
    this.generation += 1;
    this.stopRequested = true;
    this.restartPending = false;
    this.wakeLoop();
    this.stopWatching();
    this.stopDraining();
    if (this.countsHandle !== null) this.clock.clearTimeout(this.countsHandle);
    this.countsHandle = null;
    this.unsubscribeNetwork?.();
    this.unsubscribeNetwork = null;
  }

  // New inputs from the page. Another exam session or user starts the engine afresh.
  setInputs(inputs: EngineInputs): void {
    const before = this.snapshot;
    const sessionChanged = (before.format?.uuid ?? null) !== (inputs.format?.uuid ?? null) || before.userName !== inputs.userName;
    const previousPolicy = before.format?.format_policy.uuid ?? null;
    if (sessionChanged) this.reset();
    this.update({ format: inputs.format, userName: inputs.userName, unlocked: inputs.unlocked });
    if (sessionChanged) this.update({ auditEvery: this.auditSettingOf(inputs.format?.uuid ?? null).every });
    if (sessionChanged && this.opened) this.sessionChanged(previousPolicy);
  }

  private reset() {
    this.generation += 1;
    this.stopRequested = true;
    this.restartPending = false;
    this.heldByOperator = false;
    this.readErrors = 0;
    this.lastCount = null;
    this.completed = null;
    this.listed = [];
    this.parsed.clear();
    this.wakeLoop();
    this.update({
      running: false,
      readingFile: null,
      stalled: null,
      pauseReason: null,
      error: null,
      stopKind: null,
      attentionStem: null,
      session: null,
      lastStem: null,
      copies: [],
      copiesLoaded: false,
      uploads: {},
      uploadedCount: undefined,
      uploadedCountError: false,
    });
  }

  // After opening or another exam session/user: blank page, counts, watching and draining.
  private sessionChanged(previousPolicy: string | null) {
    const policy = this.snapshot.format?.format_policy.uuid ?? null;
    if (policy !== previousPolicy || this.blankPolicy !== policy) void this.loadBlankPage(policy);
    void this.refreshUploadedCount();
    void this.startWatching();
    this.restartDraining();
  }

  // ---- settings ----

  setFolders = async (folders: { inputFolder: string | null; outputFolder: string | null }): Promise<void> => {
    this.update({ inputFolder: folders.inputFolder, outputFolder: folders.outputFolder });
    this.lastCount = null;
    this.completed = null;
    if (this.opened) {
      void this.startWatching();
      this.restartDraining();
    }
    await this.host.store.set(SETTINGS_FILE, 'input_folder', folders.inputFolder);
    await this.host.store.set(SETTINGS_FILE, 'output_folder', folders.outputFolder);
    await this.host.store.save(SETTINGS_FILE);
  };

  setPauseOnIssue = (on: boolean): void => {
    this.update({ pauseOnIssue: on });
    void (async () => {
      try {
        await this.host.store.set(SETTINGS_FILE, 'pause_on_review', on);
        await this.host.store.save(SETTINGS_FILE);
      } catch (error) {
        this.log.error('setPauseOnIssue', error);
      }
    })();
  };

  // ---- audit settings ----

  // The exam session's audit setting; a session never set audits 1 in 50, with no seed yet.
  private auditSettingOf(formatUuid: string | null): AuditSetting {
    return (formatUuid && this.auditSessions[formatUuid]) || { every: DEFAULT_AUDIT_EVERY, seed: '' };
  }

  // The exam session's seed, made and saved the first time a sheet of it is drawn. Its draws are
  // reproducible from then on; a seed that could not be saved is still used for this page's life.
  private async auditSeedOf(formatUuid: string): Promise<string> {
    const setting = this.auditSettingOf(formatUuid);
    if (setting.seed) return setting.seed;
    const seeded = { ...setting, seed: newAuditSeed() };
    this.auditSessions = { ...this.auditSessions, [formatUuid]: seeded };
    await this.saveAuditSessions();
    return seeded.seed;
  }

  private async saveAuditSessions() {
    try {
      await this.host.store.set(SETTINGS_FILE, AUDIT_SESSIONS_KEY, this.auditSessions);
      await this.host.store.save(SETTINGS_FILE);
    } catch (error) {
      this.log.error('saveAuditSettings', error);
    }
  }

  // "Audit 1 in N accepted sheets" for the selected exam session; 0 turns auditing off.
  setAuditEvery = (every: number): void => {
    const format = this.snapshot.format;
    if (!format || !Number.isInteger(every) || every < 0) return;
    this.auditSessions = { ...this.auditSessions, [format.uuid]: { ...this.auditSettingOf(format.uuid), every } };
    this.update({ auditEvery: every });
    void this.saveAuditSessions();
  };

  setAuditAlertBound = (bound: number): void => {
    if (!(bound > 0 && bound < 1)) return;
    this.update({ auditAlertBound: bound });
    void (async () => {
      try {
        await this.host.store.set(SETTINGS_FILE, AUDIT_ALERT_KEY, bound);
        await this.host.store.save(SETTINGS_FILE);
      } catch (error) {
        this.log.error('setAuditAlertBound', error);
      }
    })();
  };

  // ---- folders ----

  private async expand(folder: string | null): Promise<string | null> {
    if (folder === null) return null;
    if (!folder.startsWith('~')) return folder;
    this.home ??= await this.host.homeDir();
    return expandFolder(folder, this.home);
  }

  // ---- Start and Pause ----

  start = (): void => {
    this.heldByOperator = false;
    if (this.loopActive && this.loopGeneration !== this.generation) {
      this.restartPending = true;
      this.update({ running: true });
      return;
    }
    if (this.loopActive) {
      this.stopRequested = false;
      this.update({ running: true, pauseReason: null, attentionStem: null });
      return;
    }
    this.stopRequested = false;
    this.readErrors = 0;
    this.update({
      running: true,
      error: null,
      stopKind: null,
      pauseReason: null,
      attentionStem: null,
      session: this.snapshot.session ?? { startedAt: this.clock.now(), reads: [] },
    });
    void this.runLoop(this.generation);
  };

  // The operator's Pause: it holds until Start ("Nothing new will be read").
  pause = (): void => {
    this.heldByOperator = true;
    this.stopLoop('manual');
  };

  // The lock's pause: the loop stops, and new PDFs start it again once the station is unlocked.
  pauseForLock = (): void => {
    this.stopLoop('lock');
  };

  private stopLoop(reason: 'manual' | 'lock') {
    this.stopRequested = true;
    this.wakeLoop();
    this.update({ pauseReason: reason });
  }

  dismissAttention = (): void => {
    this.update({ attentionStem: null });
  };

  // ---- the scan loop ----

  private async runLoop(generation: number) {
    this.loopActive = true;
    this.loopGeneration = generation;
    const cancelled = () => this.stopRequested || this.generation !== generation;
    try {
      const s = this.snapshot;
      const template = s.format?.format_policy.template ?? null;
      if (!s.inputFolder || !s.outputFolder || !template) {
        this.stopRequested = true;
        return;
      }
      const input = (await this.expand(s.inputFolder)) as string;
      const output = (await this.expand(s.outputFolder)) as string;
      while (!cancelled()) {
        const next = await orStop('watch-folder', this.host.invoke<string | null>('next_pending_file', { inputFolder: input }));
        if (cancelled()) break;
        if (!next) {
          const waiting = await orStop('watch-folder', this.host.invoke<number>('count_input_pdfs', { inputFolder: input }));
          if (cancelled()) break;
          await this.sleep(waiting > 0 ? SLEEP_PDFS_WAITING_MS : this.snapshot.watchers.input ? SLEEP_WATCHED_MS : SLEEP_POLLING_MS);
          continue;
        }
        this.update({ readingFile: lastComponent(next) });
        let outcome: Outcome;
        try {
          outcome = await this.readSheet(next, output, template, cancelled);
        } finally {
          if (this.generation === generation) this.update({ readingFile: null });
        }
        if (outcome === 'read-error') {
          this.readErrors += 1;
          if (this.readErrors >= READ_ERROR_LIMIT) {
            this.readErrors = 0;
            this.stopRequested = true;
            this.update({ error: readErrorStopText(READ_ERROR_LIMIT), stopKind: 'unreadable-pdfs', pauseReason: 'error' });
          }
        } else if (outcome !== null) {
          this.readErrors = 0;
        }
      }
    } catch (error) {
      if (!cancelled()) this.update({ error: errorText(error), stopKind: stopKindOf(error), pauseReason: 'error' });
    } finally {
      this.loopActive = false;
      if (this.generation === generation) {
        this.stopRequested = true;
        this.update({ running: false });
      } else if (this.restartPending) {
        this.restartPending = false;
        this.start();
      }
    }
  }

  // Awaits one step of a sheet's read; when it takes longer than STALL_NOTICE_MS the snapshot says
  // which step waits, and since when, until it ends.
  private async watched<T>(step: StalledStep, work: Promise<T>): Promise<T> {
    const file = this.snapshot.readingFile;
    const since = this.clock.now();
    const generation = this.generation;
    const handle = this.clock.setTimeout(() => {
      if (this.generation === generation) this.update({ stalled: { file, step, since } });
    }, STALL_NOTICE_MS);
    try {
      return await work;
    } finally {
      this.clock.clearTimeout(handle);
      const stalled = this.snapshot.stalled;
      if (stalled && stalled.step === step && stalled.since === since) this.update({ stalled: null });
    }
  }

  private sleep(ms: number): Promise<void> {
    return new Promise((resolve) => {
      const done = () => {
        if (this.wake === done) this.wake = null;
        this.clock.clearTimeout(handle);
        resolve();
      };
      const handle = this.clock.setTimeout(done, ms);
      this.wake = done;
    });
  }

  private wakeLoop() {
    this.wake?.();
  }

  // Reads one sheet and files it. The PDF stays in the watch folder when the read is cancelled.
  private async readSheet(pdfPath: string, outputFolder: string, template: Template, cancelled: () => boolean): Promise<Outcome> {
    const s = this.snapshot;
    const format = s.format!;
    const startedAt = this.clock.now();
    const head = {
      scanningWindowFormat: format.uuid,
      scannedAt: new Date(startedAt).toISOString(),
      scannedBy: s.userName ?? '',
      maskConfig: maskConfigOf(template),
    };
    let result: DecodeResult | null = null;
    let readError: string | null = null;
    try {
      await this.watched('reading', this.host.invoke('scan_extract', { pdfPath }));
      if (cancelled()) return null;
      await this.watched('reading', this.host.invoke('scan_align', { pdfPath, template }));
      if (cancelled()) return null;
      result = await this.watched(
        'reading',
        this.host.invoke<DecodeResult>('scan_decode', { pdfPath, template, blankPath: this.blankPath }),
      );
    } catch (error) {
      readError = errorText(error);
      result = null;
    }
    if (cancelled()) return null;

    let decision: Decision;
    let recordAt: (scannedAt: string) => string;
    if (result) {
      const read = result;
      // The page count (host) and the duplicate check (server) do not depend on each other.
      const [pages, { duplicates, unchecked }] = await Promise.all([
        this.watched('reading', this.host.invoke<number>('pdf_page_count', { pdfPath })),
        this.watched('duplicate-check', this.duplicateCount(format.uuid, read)),
      ]);
      const totalSheets = head.maskConfig.total_sheets;
      const pageCountMismatch = totalSheets !== null && pages < totalSheets;
      if (cancelled()) return null;
      decision = decisionOf(read, pageCountMismatch, duplicates);
      // A sheet read cleanly and queued is drawn for audit in the record it is filed with, so the
      // mark is there before any upload can pick the item up (and the upload never waits for it).
      const every = this.snapshot.auditEvery;
      const seed = decision === 'queue' && every > 0 ? await this.auditSeedOf(format.uuid) : null;
      if (cancelled()) return null;
      const fileName = lastComponent(pdfPath);
      recordAt = (scannedAt) => {
        const draw = seed ? drawAudit(seed, auditKeyOf(fileName, scannedAt), every) : null;
        return readRecord({ ...head, scannedAt }, read, pageCountMismatch, duplicates, unchecked, draw ? auditRecordKeys(draw) : undefined);
      };
    } else {
      decision = 'rejected';
      const reject = rejectOf(readError, template);
      recordAt = (scannedAt) => rejectedRecord({ ...head, scannedAt }, reject, readError ?? '');
    }

    const filed = await orStop('filing', this.watched('filing', this.finalize(pdfPath, outputFolder, decision, head.scannedAt, recordAt)));
    const destDir = filed.dest_dir.replace(/\\/g, '/');
    const stem = lastComponent(destDir);
    const now = this.clock.now();
    const session = this.snapshot.session;
    this.update({
      lastStem: stem,
      session: session ? { ...session, reads: [...session.reads, { stem, at: now, durationMs: now - startedAt }] } : null,
    });
    this.refreshForBatch();
    if (decision === 'queue' && this.network.online()) this.startUpload(destDir);
    if (decision === 'pending' && this.snapshot.pauseOnIssue) {
      this.stopRequested = true;
      this.update({ attentionStem: stem, pauseReason: 'review' });
    }
    return result ? decision : 'read-error';
  }

  // finalize_scan; when the item's name is taken (another station sharing the output folder filed
  // the same file name in the same millisecond) the sheet is filed under the next free millisecond.
  private async finalize(
    pdfPath: string,
    outputFolder: string,
    decision: Decision,
    firstScannedAt: string,
    recordAt: (scannedAt: string) => string,
  ): Promise<{ dest_dir: string }> {
    const format = this.snapshot.format!;
    let scannedAt = firstScannedAt;
    for (let attempt = 0; ; attempt++) {
      try {
        return await this.host.invoke<{ dest_dir: string }>('finalize_scan', {
          pdfPath,
          outputFolder,
          decision,
          resultJson: recordAt(scannedAt),
          windowShortName: format.scanning_window.short_name,
          formatShortName: format.format_policy.short_name,
          scannedAt,
        });
      } catch (error) {
        if (attempt >= FILE_NAME_RETRIES || !errorText(error).startsWith(ITEM_TAKEN)) throw error;
        scannedAt = new Date(Math.max(this.clock.now(), Date.parse(scannedAt) + 1)).toISOString();
      }
    }
  }

  // The duplicate count; `unchecked` when the check could not be made (it then counts as 0).
  private async duplicateCount(formatUuid: string, result: DecodeResult): Promise<{ duplicates: number; unchecked: boolean }> {
    try {
      const n = this.uploadModule.duplicateCheck
        ? await this.uploadModule.duplicateCheck(formatUuid, result)
        : await this.uploadModule.duplicateCount(formatUuid, result);
      if (n === null) return { duplicates: 0, unchecked: true };
      return { duplicates: Number.isFinite(n) && n > 0 ? n : 0, unchecked: false };
    } catch {
      return { duplicates: 0, unchecked: Boolean(this.uploadModule.duplicateCheck) };
    }
  }

  // ---- the copy list ----

  // Lists the output folder again. Calls made while a refresh runs are folded into one more
  // refresh after it; the promise settles once a refresh begun after the call has finished.
  refreshCopies = (force = false): Promise<void> => {
    this.refreshWanted = true;
    this.refreshForce ||= force;
    this.refreshRunning ??= (async () => {
      try {
        while (this.refreshWanted) {
          this.refreshWanted = false;
          const forced = this.refreshForce;
          this.refreshForce = false;
          const began = this.clock.now();
          await this.refreshOnce(forced);
          this.lastRefreshMs = this.clock.now() - began;
        }
      } finally {
        this.refreshRunning = null;
      }
    })();
    return this.refreshRunning;
  };

  // A refresh asked for by the batch's work: at once when the last such refresh began at least the
  // gap ago, else one at the end of the gap for every request until then (forced if any was).
  private refreshForBatch(force = false) {
    this.batchRefreshForce ||= force;
    if (this.batchRefresh !== null) return;
    const run = () => {
      this.batchRefresh = null;
      const forced = this.batchRefreshForce;
      this.batchRefreshForce = false;
      this.lastBatchRefreshAt = this.clock.now();
      void this.refreshCopies(forced);
    };
    const gap = Math.max(BATCH_REFRESH_GAP_MS, BATCH_REFRESH_COST_FACTOR * this.lastRefreshMs);
    const wait = this.lastBatchRefreshAt + gap - this.clock.now();
    if (wait <= 0) run();
    else this.batchRefresh = this.clock.setTimeout(run, wait);
  }

  private async refreshOnce(force: boolean) {
    const generation = this.generation;
    const moves = this.moves;
    const s = this.snapshot;
    if (!s.outputFolder || !s.format) return;
    const format = s.format;
    try {
      const output = (await this.expand(s.outputFolder)) as string;
      // With the watch folder the host gives back a sheet an older version left half-filed.
      const input = s.inputFolder ? ((await this.expand(s.inputFolder)) as string) : null;
      const list = async (folder: Folder) => {
        try {
          const ask = (known: Record<string, string>) =>
            this.host.invoke<FolderEntry[]>('list_folder_items', {
              outputFolder: output,
              folder,
              windowShortName: format.scanning_window.short_name,
              formatShortName: format.format_policy.short_name,
              known,
              inputFolder: input,
            });
          // The records held from earlier listings come back without their text when unchanged:
          // with thousands of copies a listing is then a few bytes per item, not the records.
          let entries = (await ask(this.knownTags(folder))) ?? [];
          if (entries.some((entry) => entry.json === undefined && !this.holds(entry, folder))) {
            entries = (await ask({})) ?? []; // one left out that is no longer held here
          }
          const copies: Copy[] = [];
          for (const entry of entries) {
            const copy = this.copyOf(entry, folder);
            if (copy && isOwnCopy(copy, format.uuid, s.userName)) copies.push(copy);
          }
          return copies;
        } catch {
          return [];
        }
      };
      const listCompleted = force || !this.completed || this.clock.now() - this.completed.at > COMPLETED_LIST_MS;
      const [pending, queue, rejected, completed] = await Promise.all([
        list('pending'),
        list('queue'),
        list('rejected'),
        listCompleted ? list('completed') : Promise.resolve(null),
      ]);
      if (generation !== this.generation || s.outputFolder !== this.snapshot.outputFolder) return;
      if (moves !== this.moves) return; // listed before a review move: the refresh queued by it follows
      if (completed) this.completed = { at: this.clock.now(), copies: completed };
      this.forgetUnlisted(listCompleted);
      // A copy in two listings (moved while they ran) counts where it went: the later stage of its
      // way (queue → completed after an upload, pending → queue or rejected after review).
      const listed = newestFirst(oncePerStem([...(this.completed?.copies ?? []), ...queue, ...rejected, ...pending]));
      // An unchanged folder keeps the list it had, so the views built on it are not rebuilt
      // (a periodic refresh of thousands of copies usually finds nothing new).
      if (!sameCopies(listed, this.listed)) this.listed = listed;
      this.update({ copiesLoaded: true });
    } catch {
      // the list stays as it was
    }
  }

  private heldIn(folder: Folder): Map<string, ParsedItem> {
    let held = this.parsed.get(folder);
    if (!held) this.parsed.set(folder, (held = new Map()));
    return held;
  }

  // The tags of the records held for one folder, by stem.
  private knownTags(folder: Folder): Record<string, string> {
    const known: Record<string, string> = {};
    for (const [stem, item] of this.heldIn(folder)) if (item.tag !== null) known[stem] = item.tag;
    return known;
  }

  // The held item that an entry names unchanged (same place, same tag or text), if any.
  private heldFor(entry: FolderEntry, folder: Folder): ParsedItem | undefined {
    const held = this.heldIn(folder).get(entry.stem);
    if (held === undefined || held.dir !== entry.dir) return undefined;
    const tag = entry.tag ?? null;
    const same = tag !== null ? held.tag === tag : held.json !== null && held.json === entry.json;
    return same ? held : undefined;
  }

  // Whether an entry left out by the host is one this engine holds.
  private holds(entry: FolderEntry, folder: Folder): boolean {
    return this.heldFor(entry, folder) !== undefined;
  }

  // A listed item as a Copy, parsed again only when its record changed: a refresh of a folder
  // holding thousands of items then costs a tag (or text) comparison per unchanged item.
  private copyOf(entry: FolderEntry, folder: Folder): Copy | null {
    const held = this.heldFor(entry, folder);
    if (held) {
      // Kept as it was: the listing's own strings for it (its place, its tag) are let go.
      held.seen = this.refreshCount;
      return held.copy;
    }
    const json = entry.json;
    const copy = json === undefined ? null : copyFromEntry({ ...entry, json }, folder);
    const tag = entry.tag ?? null;
    // A tagged record is held by its tag alone, without its text.
    this.heldIn(folder).set(entry.stem, { tag, json: tag === null ? json ?? null : null, dir: entry.dir, copy, seen: this.refreshCount });
    return copy;
  }

  // Drops parsed items that the last refresh did not list (moved or removed); completed items
  // stay while the completed folder was not listed.
  private forgetUnlisted(listedCompleted: boolean) {
    for (const [folder, held] of this.parsed) {
      if (!listedCompleted && folder === 'completed') continue;
      for (const [stem, item] of held) if (item.seen !== this.refreshCount) held.delete(stem);
    }
    this.refreshCount += 1;
  }

  // ---- the watch folder ----

  countWatchFolder = async (): Promise<void> => {
    const generation = this.generation;
    const stored = this.snapshot.inputFolder;
    if (!stored) {
      this.update({ folderReachable: null });
      return;
    }
    try {
      const folder = (await this.expand(stored)) as string;
      const count = await this.host.invoke<number>('count_input_pdfs', { inputFolder: folder });
      if (generation !== this.generation || stored !== this.snapshot.inputFolder) return;
      const grew = this.lastCount !== null && this.lastCount.folder === folder && count > this.lastCount.count;
      this.lastCount = { folder, count };
      this.update({ inFolder: count, folderReachable: true });
      const s = this.snapshot;
      if (grew && !this.heldByOperator && s.unlocked && s.foldersConfigured && s.template) this.start();
    } catch {
      if (generation === this.generation && stored === this.snapshot.inputFolder) this.update({ folderReachable: false });
    }
  };

  // ---- watching and polling ----

  private async startWatching() {
    this.stopWatching();
    const token = ++this.watchToken;
    this.unlistenFolders = this.host.listen('scan-folders-changed', (payload) => {
      const p = (payload ?? {}) as { input?: boolean; output?: boolean };
      if (p.input) {
        void this.countWatchFolder();
        this.wakeLoop();
      }
      if (p.output) this.refreshForBatch();
    });
    this.ticks = 0;
    this.scheduleTick(token);
    void this.refreshCopies();
    void this.countWatchFolder();
    let live = { input: false, output: false };
    try {
      const inputFolder = await this.expand(this.snapshot.inputFolder);
      const outputFolder = await this.expand(this.snapshot.outputFolder);
      if (token !== this.watchToken) return;
      const answer = await this.host.invoke<{ input?: boolean; output?: boolean }>('watch_scan_folders', { inputFolder, outputFolder });
      live = { input: Boolean(answer?.input), output: Boolean(answer?.output) };
    } catch {
      live = { input: false, output: false };
    }
    if (token !== this.watchToken) return;
    this.update({ watchers: live });
  }

  private scheduleTick(token: number) {
    this.tickHandle = this.clock.setTimeout(() => {
      if (token !== this.watchToken) return;
      this.ticks += 1;
      const full = this.ticks % FULL_REFRESH_EVERY_TICKS === 0;
      const { watchers } = this.snapshot;
      if (full || !watchers.input) void this.countWatchFolder();
      if (full || !watchers.output) void this.refreshCopies();
      this.scheduleTick(token);
    }, TICK_MS);
  }

  private stopWatching() {
    const wasWatching = this.unlistenFolders !== null;
    this.watchToken += 1;
    if (this.tickHandle !== null) this.clock.clearTimeout(this.tickHandle);
    this.tickHandle = null;
    this.unlistenFolders?.();
    this.unlistenFolders = null;
    if (this.batchRefresh !== null) this.clock.clearTimeout(this.batchRefresh);
    this.batchRefresh = null;
    if (this.snapshot.watchers.input || this.snapshot.watchers.output) this.update({ watchers: { input: false, output: false } });
    if (wasWatching) this.host.invoke('unwatch_scan_folders').catch(() => {});
  }

  // ---- uploads ----

  retryUploads = (): void => {
    void this.drain();
  };

  // A sheet of this exam session was removed or changed on the server (the group table, the
  // duplicate comparison): the uploaded count is asked again at once.
  serverSheetsChanged = (): void => {
    void this.refreshUploadedCount();
  };

  private restartDraining() {
    this.stopDraining();
    if (!this.opened || !this.network.online()) return;
    const tick = () => {
      void this.drain();
      this.drainHandle = this.clock.setTimeout(tick, DRAIN_EVERY_MS);
    };
    tick();
  }

  private stopDraining() {
    if (this.drainHandle !== null) this.clock.clearTimeout(this.drainHandle);
    this.drainHandle = null;
  }

  private async drain() {
    const s = this.snapshot;
    if (!s.outputFolder || !s.format) return;
    const generation = this.generation;
    try {
      const outputFolder = (await this.expand(s.outputFolder)) as string;
      await this.uploadModule.drain({
        outputFolder,
        windowShortName: s.format.scanning_window.short_name,
        formatShortName: s.format.format_policy.short_name,
        userName: s.userName,
        onProgress: (event) => this.onUploadEvent(event, generation),
      });
    } catch (error) {
      this.log.error('drainUploadQueue', error);
    }
  }

  private startUpload(itemDir: string) {
    const generation = this.generation;
    this.uploadModule
      .uploadItem(itemDir, (event) => this.onUploadEvent(event, generation))
      .catch((error) => this.log.error('runQueuedUpload', error));
  }

  private onUploadEvent(event: UploadEvent, generation: number) {
    if (generation !== this.generation) return;
    const uploads: Record<string, UploadProgress> = { ...this.snapshot.uploads };
    const final = event.status !== 'uploading';
    if (final) delete uploads[event.stem];
    else uploads[event.stem] = { percent: event.percent, status: event.status, error: event.error ?? null };
    this.update({ uploads });
    if (!final) return;
    this.refreshForBatch(event.status === 'done');
    // The counts follow a drain: asked 1500 ms after an upload ends, and not put off again by the
    // uploads that end meanwhile (a long drain would otherwise show the count of its start).
    if (event.status === 'done' && this.countsHandle === null) {
      this.countsHandle = this.clock.setTimeout(() => {
        this.countsHandle = null;
        void this.refreshUploadedCount();
        this.server.countsChanged?.();
      }, COUNTS_AFTER_UPLOAD_MS);
    }
  }

  private async refreshUploadedCount() {
    const format = this.snapshot.format;
    if (!format) return;
    const generation = this.generation;
    try {
      const count = await this.server.uploadedCount(format.uuid);
      if (generation === this.generation) this.update({ uploadedCount: count, uploadedCountError: false });
    } catch {
      if (generation === this.generation) this.update({ uploadedCountError: true });
    }
  }

  // ---- review operations ----

  // Reads the copy's record and writes it back once `edit` changed it (answered true).
  private async editRecord(copy: Copy, edit: (record: Record<string, unknown>) => boolean) {
    const path = `${copy.dir}/${copy.stem}.bkl`;
    const record = JSON.parse(await this.host.invoke<string>('read_json', { path })) as Record<string, unknown>;
    if (edit(record)) await this.host.invoke('write_json', { path, json: JSON.stringify(record) });
  }

  private rewriteResult(copy: Copy, result: DecodeResult) {
    return this.editRecord(copy, (record) => ((record.result = result), true));
  }

  // Sets field values in the record's own result, which holds every bubble even when the copy
  // shown is trimmed; answers the result written (none when the record has no result).
  private async rewriteValues(copy: Copy, values: Record<string, string>): Promise<DecodeResult | null> {
    let written: DecodeResult | null = null;
    await this.editRecord(copy, (record) => {
      const stored = (record.result as DecodeResult | null | undefined) ?? null;
      if (!stored) return false;
      record.result = written = ScanEngine.withValues(stored, values);
      return true;
    });
    return written;
  }

  private static withValues(result: DecodeResult, values: Record<string, string>): DecodeResult {
    return {
      ...result,
      fields: result.fields.map((f) => (f.field_id in values ? { ...f, value: values[f.field_id] } : f)),
    };
  }

  // New values for a copy in review: the duplicate count is made again for them (the count made with
  // the old IDs would go on saying "Matches 1 uploaded copy"), and kept with them in one write.
  updateCopyValues = async (copy: Copy, values: Record<string, string>): Promise<void> => {
    const format = this.snapshot.format;
    if (copy.result && format && copy.folder === 'pending') {
      const recount = await this.duplicateCount(format.uuid, ScanEngine.withValues(copy.result, values));
      await this.editRecord(copy, (record) => {
        const stored = (record.result as DecodeResult | null | undefined) ?? null;
        if (!stored) return false;
        record.result = ScanEngine.withValues(stored, values);
        record.duplicate_count = recount.duplicates;
        if (recount.unchecked) record.duplicate_unchecked = true;
        else delete record.duplicate_unchecked;
        return true;
      });
    } else if (copy.result) {
      await this.rewriteValues(copy, values);
    }
    await this.refreshCopies();
  };

  // Accept and Reject move the item, show the move in the copy list at once and list the folders
  // again behind it: the drawer goes on to the next copy without waiting for three listings.
  acceptCopy = async (copy: Copy, values?: Record<string, string>): Promise<void> => {
    const s = this.snapshot;
    if (!s.outputFolder || !s.format) throw new Error('No output folder');
    if (!copy.result) throw new Error('This copy has no result');
    const result = values ? ((await this.rewriteValues(copy, values)) ?? ScanEngine.withValues(copy.result, values)) : copy.result;
    if (copy.serverRejection) {
      await this.host.invoke('write_json_field', { path: `${copy.dir}/${copy.stem}.bkl`, key: 'server_rejection', value: '' });
    }
    const moved = await this.host.invoke<{ dest_dir: string }>('move_pending_item', {
      outputFolder: await this.expand(s.outputFolder),
      stem: copy.stem,
      decision: 'accept',
      windowShortName: s.format.scanning_window.short_name,
      formatShortName: s.format.format_policy.short_name,
    });
    const dest = moved.dest_dir.replace(/\\/g, '/');
    this.showMoved(movedCopy({ ...copy, result, serverRejection: undefined }, 'queue', dest));
    if (this.network.online()) this.startUpload(dest);
  };

  rejectCopy = async (copy: Copy): Promise<void> => {
    const s = this.snapshot;
    if (!s.outputFolder || !s.format) throw new Error('No output folder');
    const moved = await this.host.invoke<{ dest_dir: string }>('move_pending_item', {
      outputFolder: await this.expand(s.outputFolder),
      stem: copy.stem,
      decision: 'reject',
      windowShortName: s.format.scanning_window.short_name,
      formatShortName: s.format.format_policy.short_name,
    });
    this.showMoved(movedCopy(copy, 'rejected', moved.dest_dir.replace(/\\/g, '/')));
  };

  // A copy moved by review, in the list until the refresh started here lists it; a refresh that was
  // already listing may have seen the item before the move, so its list is not taken.
  private showMoved(moved: Copy) {
    this.moves += 1;
    if (this.listed.some((c) => c.stem === moved.stem)) {
      this.listed = this.listed.map((c) => (c.stem === moved.stem ? moved : c));
      this.update({});
    }
    void this.refreshCopies();
  }

  rereadCopy = async (copy: Copy): Promise<DecodeResult> => {
    const template = this.snapshot.template;
    if (!template) throw new Error('No template');
    const pdfPath = `${copy.dir}/${copy.stem}.pdf`;
    await this.host.invoke('scan_extract', { pdfPath });
    await this.host.invoke('scan_align', { pdfPath, template });
    const result = await this.host.invoke<DecodeResult>('scan_decode', { pdfPath, template, blankPath: this.blankPath });
    await this.rewriteResult(copy, result);
    await this.refreshCopies();
    return result;
  };

  // ---- blank page ----

  private async loadBlankPage(policy: string | null) {
    this.blankPath = null;
    this.blankPolicy = policy;
    if (!policy) return;
    const current = () => this.blankPolicy === policy;
    try {
      const cached = await this.host.invoke<string | null>('cached_blank_page', { uuid: policy });
      if (cached) {
        if (current()) this.blankPath = cached;
        return;
      }
    } catch {
      // fetch it below
    }
    try {
      const bytes = await this.server.blankPage(policy);
      if (!current()) return;
      const path = await this.host.invoke<string>('store_blank_page', { uuid: policy, base64Bytes: blankPageBase64(bytes) });
      if (current()) this.blankPath = path;
    } catch {
      // read without a blank page
    }
  }
}

// The stored audit settings, each entry checked; anything else is left out.
function auditSessionsOf(value: unknown): Record<string, AuditSetting> {
  const sessions: Record<string, AuditSetting> = {};
  if (!value || typeof value !== 'object' || Array.isArray(value)) return sessions;
  for (const [uuid, entry] of Object.entries(value as Record<string, unknown>)) {
    const { every, seed } = (entry ?? {}) as Record<string, unknown>;
    if (typeof every === 'number' && Number.isInteger(every) && every >= 0) sessions[uuid] = { every, seed: typeof seed === 'string' ? seed : '' };
  }
  return sessions;
}

interface ParsedItem {
  tag: string | null;
  json: string | null;
  dir: string;
  copy: Copy | null;
  seen: number;
}

function sameFields(a: EngineState, b: EngineState): boolean {
  const keys = Object.keys(a) as (keyof EngineState)[];
  return keys.length === Object.keys(b).length && keys.every((key) => Object.is(a[key], b[key]));
}

function sameCopies(a: readonly Copy[], b: readonly Copy[]): boolean {
  return a.length === b.length && a.every((copy, i) => copy === b[i]);
}

// The snapshot's derived fields. The copy lists are rebuilt only when what they come from changed
// (a station with thousands of copies updates its snapshot on every step of a read).
interface CopyMemo {
  listed: Copy[];
  uploads: EngineState['uploads'];
  online: boolean;
  startedAt: number | null;
  copies: Copy[];
  sessionCopies: Copy[];
}

function derive(s: EngineState, listed: Copy[], holder: { memo: CopyMemo | null }): EngineState {
  const format = s.format;
  const template = format?.format_policy.template ?? null;
  const startedAt = s.session?.startedAt ?? null;
  let memo = holder.memo;
  if (!memo || memo.listed !== listed || memo.uploads !== s.uploads || memo.online !== s.online || memo.startedAt !== startedAt) {
    const copies = withLiveStatus(listed, s.uploads, s.online);
    memo = { listed, uploads: s.uploads, online: s.online, startedAt, copies, sessionCopies: copiesOfSession(copies, startedAt) };
    holder.memo = memo;
  }
  return {
    ...s,
    template,
    formatUuid: format?.uuid ?? null,
    windowShortName: format?.scanning_window.short_name ?? null,
    formatShortName: format?.format_policy.short_name ?? null,
    foldersConfigured: Boolean(s.inputFolder && s.outputFolder),
    copies: memo.copies,
    sessionCopies: memo.sessionCopies,
    folderEmpty: s.running && s.readingFile === null && s.inFolder === 0 && (s.session?.reads.length ?? 0) > 0,
    loopState: loopStateOf(s, s.attentionStem !== null && memo.copies.some((c) => c.stem === s.attentionStem && c.status === 'review')),
  };
}

export function createScanEngine(deps: EngineDeps, inputs?: EngineInputs): ScanEngine {
  return new ScanEngine(deps, inputs);
}
