// The in-memory host (platform/testing/fakeHost.ts) as the engine and the screens built on it
// see it: its commands and events, a key-value store and a home folder; with the exam session and
// template the tests read with, and fakes of the engine's other dependencies.
//
// A PDF's name says how it reads: one holding "junk" is not a PDF, "nomarks" fails to align
// ("could not locate fiducial 'tl' (2 of 4 found)"), "flagged" reads with a flagged field,
// anything else reads cleanly. `pages` sets its page count (default 1). Time is the test's clock
// (vi fake timers).
import { FakeHost, fakeDecodeResult, type FakeItem, type FakePdf } from '@/platform/testing/fakeHost';
import { hostCommands, type CommandName } from '@/platform/commands';
import type { DecodeResult, ExamSession, Template } from '../types';
import type { EngineDeps, EngineHost, EngineServer, Network } from '../deps';
import type { UploadModule } from '../uploadModule';

export type { FakeItem, FakePdf };

export const TEMPLATE: Template = {
  page_width: 850,
  page_height: 1100,
  fiducials: [{ id: 'tl' }, { id: 'tr' }, { id: 'bl' }, { id: 'br' }],
  fields: [{ type: 'digit_grid', id: 'roll', columns: 4, rows: 10, system_label: 'roll_number' }],
  pages_to_mask: 1,
  total_sheets: null,
  b_copy: null,
};

export const EXAM: ExamSession = {
  uuid: '11111111-1111-4111-8111-111111111111',
  scanning_window: { short_name: 'DEC26', name: 'December Examinations 2026' },
  format_policy: {
    uuid: '22222222-2222-4222-8222-222222222222',
    name: 'Semester End Answer Sheet',
    short_name: 'SEM-END',
    template: TEMPLATE,
    aggregation_field: 'roll',
  },
};

export const decodeResult = (flagged = false, value = '1234'): DecodeResult => fakeDecodeResult(flagged, value);

export class FakeStation extends FakeHost {
  readonly store = new Map<string, Record<string, unknown>>();
  inputFolder = '/in';

  // e.g. "failed to copy pdf: No space left on device"
  get failFinalize(): string | null {
    return this.failing.get('finalize_scan') ?? null;
  }
  set failFinalize(text: string | null) {
    if (text === null) this.failing.delete('finalize_scan');
    else this.failing.set('finalize_scan', text);
  }

  emit(payload: { input: boolean; output: boolean }) {
    this.emitEvent('scan-folders-changed', payload);
  }

  // The engine's host. Its commands all go through `invoke` (looked up at call time), so that a test
  // can wrap `invoke` to watch or hold every call.
  readonly host: EngineHost & { invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T> } = {
    commands: hostCommands((name, args) => this.host.invoke(name, args as Record<string, unknown>)),
    invoke: <T,>(command: string, args: Record<string, unknown> = {}) => this.run(command as CommandName, args as never) as Promise<T>,
    listen: (event, listener) => this.listen(event, listener),
    homeDir: async () => '/home/op',
    store: {
      load: async (file) => ({ ...(this.store.get(file) ?? {}) }),
      set: async (file, key, value) => {
        this.store.set(file, { ...(this.store.get(file) ?? {}), [key]: value });
        return null;
      },
      save: async () => null,
    },
  };
}

export class FakeNetwork implements Network {
  private listeners = new Set<() => void>();
  constructor(public isOnline = true) {}
  online = () => this.isOnline;
  subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };
  set(online: boolean) {
    this.isOnline = online;
    for (const l of [...this.listeners]) l();
  }
}

export interface RecordingUploads extends UploadModule {
  uploaded: string[];
  records: (string | undefined)[]; // the record text each upload was handed, by upload
  drains: number;
}

// Uploads that only record what they were asked; `duplicates` answers the duplicate check.
export function recordingUploads(duplicates = 0): RecordingUploads {
  const module: RecordingUploads = {
    uploaded: [],
    records: [],
    drains: 0,
    uploadItem: async (dir, _onProgress, known) => {
      module.uploaded.push(dir);
      module.records.push(known?.recordText);
    },
    drain: async () => {
      module.drains += 1;
    },
    duplicateCount: async () => duplicates,
  };
  return module;
}

export function fakeServer(overrides: Partial<EngineServer> = {}): EngineServer {
  return {
    uploadedCount: async () => 0,
    blankPage: async () => new Uint8Array([1, 2, 3]),
    ...overrides,
  };
}

export function fakeDeps(station: FakeStation, more: Partial<EngineDeps> = {}): EngineDeps {
  return {
    host: station.host,
    server: fakeServer(),
    clock: {
      now: () => Date.now(),
      setTimeout: (fn, ms) => setTimeout(fn, ms),
      clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
    },
    network: new FakeNetwork(),
    uploads: recordingUploads(),
    log: { error: () => {} },
    ...more,
  };
}
