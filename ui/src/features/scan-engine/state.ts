// The engine's snapshot: everything a console screen reads. A new object on every change (so
// React's useSyncExternalStore sees it), derived fields included.
import type { Copy, ExamSession, Template, UploadProgress } from './types';

export type PauseReason = 'manual' | 'review' | 'error';

// How the console shows the loop.
export type LoopState = 'no-paper' | 'idle' | 'running' | 'running-offline' | 'paused-review' | 'paused' | 'error';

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
  format: ExamSession | null;
  userName: string;
  unlocked: boolean;
}

export interface EngineState {
  // inputs and what follows from the exam session
  format: ExamSession | null;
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

  // the loop
  running: boolean;
  readingFile: string | null;
  pauseReason: PauseReason | null;
  // The engine's own text of the last stop on error (the folder message, "3 PDFs in a row could
  // not be read…", a full disk): the console shows it beside its fixed alert wording.
  error: string | null;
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

export function loopStateOf(s: Pick<EngineState, 'format' | 'running' | 'online' | 'pauseReason' | 'session'>): LoopState {
  if (!s.format) return 'no-paper';
  if (s.running) return s.online ? 'running' : 'running-offline';
  if (s.pauseReason === 'error') return 'error';
  if (s.pauseReason === 'review') return 'paused-review';
  if (s.session) return 'paused';
  return 'idle';
}
