// The engine's snapshot: everything a console screen reads. A new object on every change (so
// React's useSyncExternalStore sees it), derived fields included.
import type { Copy, ExamSession, Template, UploadProgress } from './types';

// `lock`: the station locked itself (or was locked) while scanning; new PDFs start the loop again
// once it is unlocked, unlike the operator's own Pause (`manual`).
export type PauseReason = 'manual' | 'lock' | 'review' | 'error';

// What stopped the loop on an error, for the words of the console's alert:
// - unreadable-pdfs: PDFs in a row could not be read;
// - disk-full: the output folder's disk has no room left ("No space left on device");
// - watch-folder: the watch folder could not be listed;
// - filing: a sheet could not be filed into the output folder.
export type StopKind = 'unreadable-pdfs' | 'disk-full' | 'watch-folder' | 'filing';

// How the console shows the loop.
// `paused-auto`: stopped, and new PDFs start the loop again (after the lock, or once the copy that
// stopped it for review has been dealt with).
export type LoopState = 'no-paper' | 'idle' | 'running' | 'running-offline' | 'paused-review' | 'paused-auto' | 'paused' | 'error';

// A step of reading a sheet that has waited longer than STALL_NOTICE_MS: the console says so
// (instead of "No problems") until the step ends, by an answer or by its time limit.
export type StalledStep = 'reading' | 'duplicate-check' | 'filing';
export interface Stall {
  file: string | null;
  step: StalledStep;
  since: number; // ms
}
export const STALL_NOTICE_MS = 10000;

export interface ScanRead {
  stem: string;
  at: number; // ms
  durationMs: number;
}

export interface ScanningSession {
  startedAt: number; // ms
  reads: ScanRead[];
}

// The page's inputs: the chosen exam session, the signed-in user and the lock state.
export interface EngineInputs {
  examSession: ExamSession | null;
  userName: string;
  unlocked: boolean;
}

export interface EngineState {
  // inputs and what follows from the exam session
  format: ExamSession | null; // the selected exam session (an entry of the format list the server sends)
  userName: string;
  unlocked: boolean;
  template: Template | null;
  formatUuid: string | null;
  windowShortName: string | null;
  formatShortName: string | null;

  // station settings ("scan-folders.json"), as stored (a folder may start with "~")
  settingsLoaded: boolean;
  inputFolder: string | null;
  outputFolder: string | null;
  foldersConfigured: boolean;
  pauseOnIssue: boolean;
  auditEvery: number; // the exam session's "Audit 1 in N accepted sheets"; 0: off
  auditAlertBound: number; // alert when the error rate's upper bound is above this

  // the loop
  running: boolean;
  readingFile: string | null;
  stalled: Stall | null;
  pauseReason: PauseReason | null;
  // The engine's own text of the last stop on error (the folder message, "3 PDFs in a row could
  // not be read…", a full disk): the console shows it beside its fixed alert wording.
  error: string | null;
  stopKind: StopKind | null; // set with `error`
  attentionStem: string | null;
  session: ScanningSession | null;
  lastStem: string | null;

  // the watch folder
  inFolder: number;
  folderReachable: boolean | null;
  watchers: { input: boolean; output: boolean };

  // copies
  copies: Copy[];
  copiesLoaded: boolean;
  sessionCopies: Copy[];
  uploads: Readonly<Record<string, UploadProgress>>;
  uploadedCount: number | undefined;
  uploadedCountError: boolean;

  // derived
  online: boolean;
  folderEmpty: boolean;
  loopState: LoopState;
}

// `reviewWaiting`: the copy that stopped the loop for review still waits for it.
export function loopStateOf(
  s: Pick<EngineState, 'format' | 'running' | 'online' | 'pauseReason' | 'session'>,
  reviewWaiting = s.pauseReason === 'review',
): LoopState {
  if (!s.format) return 'no-paper';
  if (s.running) return s.online ? 'running' : 'running-offline';
  if (s.pauseReason === 'error') return 'error';
  if (s.pauseReason === 'review') return reviewWaiting ? 'paused-review' : 'paused-auto';
  if (s.pauseReason === 'lock') return 'paused-auto';
  if (s.session) return 'paused';
  return 'idle';
}
