// The console's view of the scan engine: the state and operations its components use.
import { createContext, useContext, type ReactNode } from 'react';
import type { Copy, TemplateLike } from './model/copyTypes';
import type { ExamSession } from './api';

export interface ConsoleEngine {
  format: ExamSession | null;
  template: TemplateLike | null;
  running: boolean;
  readingFile: string | null;
  pauseReason: null | 'manual' | 'review' | 'error';
  error: string | null;
  attentionStem: string | null;
  pauseOnIssue: boolean;
  inFolder: number;
  folderReachable: boolean | null;
  copies: Copy[];
  copiesLoaded: boolean;
  sessionCopies: Copy[];
  session: { startedAt: number; reads: { stem: string; at: number; durationMs: number }[] } | null;
  lastStem: string | null;
  uploadedCount?: number;
  inputFolder: string | null;
  outputFolder: string | null;
  foldersConfigured: boolean;
  online: boolean;
  folderEmpty: boolean;
  start(): void;
  pause(): void;
  dismissAttention(): void;
  retryUploads(): void;
  setPauseOnIssue(on: boolean): void;
  setFolders(inputFolder: string, outputFolder: string): Promise<void>;
}

const Context = createContext<ConsoleEngine | null>(null);

export function ConsoleEngineProvider({ format, children }: { format: ExamSession | null; username: string; unlocked: boolean; children: ReactNode }) {
  const idle: ConsoleEngine = {
    format,
    template: (format?.format_policy.template as TemplateLike | null) ?? null,
    running: false,
    readingFile: null,
    pauseReason: null,
    error: null,
    attentionStem: null,
    pauseOnIssue: true,
    inFolder: 0,
    folderReachable: null,
    copies: [],
    copiesLoaded: false,
    sessionCopies: [],
    session: null,
    lastStem: null,
    inputFolder: null,
    outputFolder: null,
    foldersConfigured: false,
    online: navigator.onLine,
    folderEmpty: false,
    start() {},
    pause() {},
    dismissAttention() {},
    retryUploads() {},
    setPauseOnIssue() {},
    async setFolders() {},
  };
  return <Context.Provider value={idle}>{children}</Context.Provider>;
}

export function useConsoleEngine(): ConsoleEngine {
  const engine = useContext(Context);
  if (!engine) throw new Error('useEngine must be used inside the scanning console');
  return engine;
}
