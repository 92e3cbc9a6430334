// An in-memory host for tests of the engine and of the screens built on it: a watch folder of
// named PDFs, an output tree of items with their records, the commands the engine calls (with the
// host's argument names and error texts), the folder watcher event and a key-value store.
//
// A PDF's name says how it reads: one holding "junk" fails to load, "nomarks" fails to align with
// "found 2 of 4 fiducials", "flagged" reads with a flagged field, anything else reads cleanly.
// `pages` sets its page count (default 1). Time is the test's clock (vi fake timers).
import { hostCommands, type CommandName } from '@/platform/commands';
import type { DecodeResult, ExamSession, FolderEntry, Template } from '../types';
import type { EngineDeps, EngineHost, EngineServer, Network } from '../deps';
import type { UploadModule } from '../uploadModule';

export interface FakePdf {
  name: string;
  writtenAt: number; // ms
  pages: number;
}

export interface FakeItem {
  stem: string;
  stage: string; // pending | queue | rejected | completed
  record: Record<string, unknown>;
}

type Gate = (command: string, args: Record<string, unknown>) => Promise<void> | void;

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

export function decodeResult(flagged = false, value = '1234'): DecodeResult {
  return {
    alignment_confidence: 0.97,
    fiducials: [{ id: 'tl', x_px: 10, y_px: 10 }],
    fields: [{ field_id: 'roll', value, computed_value: value, confidence: flagged ? 0.4 : 0.99, flagged, columns: [], reader: 'read' }],
    blank_status: 'none',
  };
}

const pathSafe = (text: string) => text.replace(/[^A-Za-z0-9-]/g, '_');

export class FakeStation {
  readonly calls: { command: string; args: Record<string, unknown> }[] = [];
  readonly input = new Map<string, FakePdf>();
  readonly items = new Map<string, FakeItem>(); // by stem
  readonly store = new Map<string, Record<string, unknown>>();
  watchersLive = true;
  // Listings tag each record (here by its text) and leave out the text of records the caller holds
  // under the same tag, as the host does; off, they answer like a host without tags.
  recordTags = true;
  inputFolder = '/in';
  missingInput = false; // the watch folder was removed
  failFinalize: string | null = null; // e.g. "failed to copy pdf: No space left on device"
  blankCached: string | null = null;
  gate: Gate | null = null;
  private listeners = new Set<(payload: unknown) => void>();

  constructor(private readonly now: () => number) {}

  drop(name: string, opts: { ageMs?: number; pages?: number } = {}) {
    this.input.set(name, { name, writtenAt: this.now() - (opts.ageMs ?? 5000), pages: opts.pages ?? 1 });
  }

  emit(payload: { input: boolean; output: boolean }) {
    for (const l of [...this.listeners]) l(payload);
  }

  item(stem: string, stage: string, record: Record<string, unknown>) {
    this.items.set(stem, { stem, stage, record });
  }

  count = (command: string) => this.calls.filter((c) => c.command === command).length;

  readonly host: EngineHost = {
    // Through `invoke` at call time, so that a test that wraps `invoke` sees these calls too.
    commands: hostCommands((name: CommandName, args) => this.host.invoke(name, args as Record<string, unknown>)),
    invoke: async <T,>(command: string, args: Record<string, unknown> = {}): Promise<T> => {
      this.calls.push({ command, args });
      await this.gate?.(command, args);
      return this.run(command, args) as T;
    },
    listen: (event, listener) => {
      if (event !== 'scan-folders-changed') return () => {};
      this.listeners.add(listener);
      return () => this.listeners.delete(listener);
    },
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

  private inputName(path: unknown): string {
    return String(path).slice(String(path).lastIndexOf('/') + 1);
  }

  private run(command: string, args: Record<string, unknown>): unknown {
    switch (command) {
      case 'next_pending_file': {
        if (this.missingInput) throw new Error('failed to read input folder: No such file or directory');
        const ready = [...this.input.values()].filter((p) => this.now() - p.writtenAt >= 3000).map((p) => p.name).sort();
        return ready.length ? `${args.inputFolder}/${ready[0]}` : null;
      }
      case 'count_input_pdfs':
        if (this.missingInput) throw new Error('cannot read watch folder: No such file or directory');
        return this.input.size;
      case 'scan_extract': {
        const name = this.inputName(args.pdfPath);
        if (name.includes('junk')) throw new Error('failed to load pdf: not a PDF file');
        return null;
      }
      case 'scan_align': {
        const name = this.inputName(args.pdfPath);
        if (name.includes('nomarks')) throw new Error('failed to align: found 2 of 4 fiducials');
        return { fiducials: [], confidence: 0.97 };
      }
      case 'scan_decode':
        return decodeResult(this.inputName(args.pdfPath).includes('flagged'));
      case 'pdf_page_count': {
        const name = this.inputName(args.pdfPath);
        return this.input.get(name)?.pages ?? 1;
      }
      case 'finalize_scan': {
        if (this.failFinalize) throw new Error(this.failFinalize);
        const name = this.inputName(args.pdfPath);
        if (!this.input.has(name)) throw new Error('failed to copy pdf: No such file or directory');
        const stem = `${name.replace(/\.pdf$/i, '')}_${pathSafe(String(args.scannedAt))}`;
        if (this.items.has(stem)) throw new Error(`item already exists: ${stem}`);
        this.input.delete(name);
        this.item(stem, String(args.decision), JSON.parse(String(args.resultJson)));
        return { dest_dir: `${args.outputFolder}/${args.decision}/DEC26/SEM-END/${stem}` };
      }
      case 'list_folder_items': {
        const known = (args.known ?? null) as Record<string, string> | null;
        return [...this.items.values()]
          .filter((i) => i.stage === args.folder)
          .map((i): FolderEntry => {
            const entry: FolderEntry = { stem: i.stem, dir: `${args.outputFolder}/${i.stage}/DEC26/SEM-END/${i.stem}` };
            const json = JSON.stringify(i.record);
            if (!this.recordTags || !known) return { ...entry, json };
            return known[i.stem] === json ? { ...entry, tag: json } : { ...entry, json, tag: json };
          });
      }
      case 'read_json':
        return JSON.stringify(this.itemAt(args.path).record);
      case 'write_json':
        this.itemAt(args.path).record = JSON.parse(String(args.json));
        return null;
      case 'write_json_field':
        this.itemAt(args.path).record[String(args.key)] = args.value;
        return null;
      case 'move_pending_item': {
        const item = this.items.get(String(args.stem));
        if (!item || item.stage !== 'pending') throw new Error('failed to move item: No such file or directory');
        item.stage = args.decision === 'accept' ? 'queue' : 'rejected';
        return { dest_dir: `${args.outputFolder}/${item.stage}/DEC26/SEM-END/${item.stem}` };
      }
      case 'watch_scan_folders':
        return { input: this.watchersLive && args.inputFolder !== null, output: this.watchersLive && args.outputFolder !== null };
      case 'unwatch_scan_folders':
        return null;
      case 'cached_blank_page':
        return this.blankCached;
      case 'store_blank_page':
        return `/cache/blank_pages/${args.uuid}`;
      default:
        throw new Error(`unknown command: ${command}`);
    }
  }

  private itemAt(path: unknown): FakeItem {
    const stem = this.inputName(path).replace(/\.bkl$/, '');
    const item = this.items.get(stem);
    if (!item) throw new Error('failed to read file: No such file or directory');
    return item;
  }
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
  drains: number;
}

// Uploads that only record what they were asked; `duplicates` answers the duplicate check.
export function recordingUploads(duplicates = 0): RecordingUploads {
  const module: RecordingUploads = {
    uploaded: [],
    drains: 0,
    uploadItem: async (dir) => {
      module.uploaded.push(dir);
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
