// What the engine is given: the host (commands, events, key-value store, home folder), the
// server, a clock and the network state. The real ones are in platformDeps.ts; tests pass fakes.
import type { HostCommands } from '@/platform/commands';
import type { UploadModule } from './uploadModule';

export interface EngineHost {
  // The host's commands; each rejects with an Error whose message is the command's error text.
  commands: HostCommands;
  // Listens to a host event; returns the function that stops listening.
  listen(event: string, listener: (payload: unknown) => void): () => void;
  homeDir(): Promise<string>;
  store: {
    load(file: string): Promise<Record<string, unknown>>;
    set(file: string, key: string, value: unknown): Promise<unknown>;
    save(file: string): Promise<unknown>;
  };
}

export interface EngineServer {
  // GET …/scanned_answer_sheet/by_format/{uuid}/count/ → data.count
  uploadedCount(formatUuid: string): Promise<number>;
  // GET …/answer_sheet_format_policy/{uuid}/blank_page/ as raw bytes
  blankPage(formatPolicyUuid: string): Promise<Uint8Array>;
  // Tells the app's query cache that the server-side counts changed (after uploads finish).
  countsChanged?(): void;
}

export type TimerHandle = unknown;

export interface Clock {
  now(): number; // ms since the epoch
  setTimeout(fn: () => void, ms: number): TimerHandle;
  clearTimeout(handle: TimerHandle): void;
}

export interface Network {
  online(): boolean;
  subscribe(listener: () => void): () => void;
}

export interface EngineLog {
  error(tag: string, error: unknown): void;
}

export interface EngineDeps {
  host: EngineHost;
  server: EngineServer;
  clock: Clock;
  network: Network;
  uploads?: UploadModule; // default: uploads not available, duplicate check 0
  log?: EngineLog; // default: console.error("[tag] failed:", error)
}

export const systemClock: Clock = {
  now: () => Date.now(),
  setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
};

export const consoleLog: EngineLog = {
  error: (tag, error) => console.error(`[${tag}] failed:`, error),
};
