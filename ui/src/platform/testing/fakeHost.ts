// The one in-memory host of the UI's tests: a watch folder of named PDFs, an output tree of items
// with their records and PDFs, the scan session cache, and the host's commands over them with the
// host's argument names, answers and error texts. fakeHost.contract.test.ts runs the same calls
// against the real host (`lumora invoke --lines`) and checks that both answer alike.
//
// A PDF's name says how it reads: one holding "junk" is not a PDF, "nomarks" is a page whose left
// corner marks are off the sheet (2 of the template's 4 found), "flagged" reads with a flagged
// field, anything else reads cleanly. Time is the test's clock.
import { hostCommands, type AnswerOf, type ArgsOf, type CommandName, type DecodeResult, type FolderEntry, type HostCommands, type RunCommand, type Stage } from '../commands';
import { BridgeError, type HostErrorKind, type MarksFound } from '../bridge';
import { argumentFault } from './fakeArgs';

export interface FakePdf {
  name: string;
  writtenAt: number; // ms
  pages: number;
}

// An item folder: output / stage / window / format / stem, holding STEM.bkl (the record) and
// STEM.pdf, and STEM_masked.pdf once masked. `recordText` is a record that is not JSON.
export interface FakeItem {
  stem: string;
  stage: string; // pending | queue | rejected | completed
  record: Record<string, unknown>;
  recordText?: string;
  window?: string; // default DEC26
  format?: string; // default SEM-END
  masked?: boolean;
}

export type Gate = (command: string, args: Record<string, unknown>) => Promise<void> | void;

// The host's answer for a sheet read cleanly (or with its one field flagged).
export function fakeDecodeResult(flagged = false, value = '1234'): DecodeResult {
  return {
    alignment_confidence: 0.97,
    fiducials: [{ id: 'tl', x_px: 10, y_px: 10 }],
    fields: [{ field_id: 'roll', value, computed_value: value, confidence: flagged ? 0.4 : 0.99, flagged, columns: [], reader: 'read' }],
    blank_status: 'none',
  };
}

// A 1×1 white PNG, the preview of every page.
const PREVIEW_PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAAAAAA6fptVAAAACklEQVR4nGP4DwABAQEAVrkR5QAAAABJRU5ErkJggg==';

const STAGES: readonly string[] = ['pending', 'queue', 'rejected', 'completed'];
const NO_FILE = 'No such file or directory';
const pathSafe = (text: string) => text.replace(/[^A-Za-z0-9-]/g, '_');
const lastOf = (path: string) => path.slice(path.lastIndexOf('/') + 1);
const parentOf = (path: string) => path.slice(0, path.lastIndexOf('/'));
// A refusal as the bridge hands it on: the host's text, and its kind where the host gives one.
const fail = (text: string, kind?: HostErrorKind, marks?: MarksFound): never => {
  throw new BridgeError(text, kind, marks);
};

export class FakeHost {
  readonly calls: { command: string; args: Record<string, unknown> }[] = [];
  readonly input = new Map<string, FakePdf>(); // the watch folder, by file name
  readonly items = new Map<string, FakeItem>(); // the output tree, by stem
  readonly sessions = new Map<string, { aligned: boolean }>(); // extracted pages by PDF path
  readonly failing = new Map<string, string>(); // command → the error text it fails with
  readonly written = new Map<string, string>(); // write_text_file: path → contents
  watchersLive = true;
  // Listings tag each record (here by its text) and leave out the text of records the caller holds
  // under the same tag, as the host does; off, they answer like a host without tags.
  recordTags = true;
  missingInput = false; // the watch folder was removed
  blankCached: string | null = null; // the stored blank page cached_blank_page answers (one for every uuid)
  gate: Gate | null = null;
  private readonly listeners = new Map<string, Set<(payload: unknown) => void>>();

  constructor(private readonly now: () => number = () => Date.now()) {}

  drop(name: string, opts: { ageMs?: number; pages?: number } = {}) {
    this.input.set(name, { name, writtenAt: this.now() - (opts.ageMs ?? 5000), pages: opts.pages ?? 1 });
  }

  item(stem: string, stage: string, record: Record<string, unknown> | string, where: { window?: string; format?: string } = {}) {
    const item: FakeItem = typeof record === 'string' ? { stem, stage, record: {}, recordText: record } : { stem, stage, record };
    if (where.window) item.window = where.window;
    if (where.format) item.format = where.format;
    this.items.set(stem, item);
    return item;
  }

  listen(event: string, listener: (payload: unknown) => void): () => void {
    let set = this.listeners.get(event);
    if (!set) this.listeners.set(event, (set = new Set()));
    set.add(listener);
    return () => set.delete(listener);
  }

  emitEvent(event: string, payload: unknown) {
    for (const listener of [...(this.listeners.get(event) ?? [])]) listener(payload);
  }

  count = (command: string) => this.calls.filter((c) => c.command === command).length;

  readonly run: RunCommand = async (name, args) => {
    const loose = args as Record<string, unknown>;
    this.calls.push({ command: name, args: loose });
    await this.gate?.(name, loose);
    const failing = this.failing.get(name);
    if (failing) throw new Error(failing);
    const refused = argumentFault(name, loose);
    if (refused) throw new Error(refused);
    return this.answer(name, args);
  };

  readonly commands: HostCommands = hostCommands((name, args) => this.run(name, args));

  // The text of an item's record, as read_json gives it.
  recordTextOf(item: FakeItem): string {
    return item.recordText ?? JSON.stringify(item.record);
  }

  // The bytes of a file of the output tree (an item's PDF or masked copy), as text.
  fileText(path: string): string {
    const item = this.itemAt(path);
    const name = lastOf(path);
    if (item && name === `${item.stem}.pdf`) return `%PDF ${item.stem}`;
    if (item?.masked && name === `${item.stem}_masked.pdf`) return `%PDF masked ${parentOf(path)}/${item.stem}.pdf`;
    return fail(`failed to read ${path}: ${NO_FILE}`, 'file_not_found');
  }

  // The item whose folder holds `path` (a file of it), when it is in the stage the path names.
  private itemAt(path: string): FakeItem | undefined {
    const folder = parentOf(path);
    const item = this.items.get(lastOf(folder));
    if (!item) return undefined;
    const stage = folder.split('/').at(-4);
    return stage !== undefined && STAGES.includes(stage) && stage !== item.stage ? undefined : item;
  }

  private recordAt(path: string): FakeItem {
    const item = this.itemAt(path);
    if (!item || lastOf(path) !== `${item.stem}.bkl`) return fail(`failed to read ${path}: ${NO_FILE}`, 'file_not_found');
    return item;
  }

  private dirOf(outputFolder: string, item: FakeItem, stage = item.stage) {
    return `${outputFolder}/${stage}/${item.window ?? 'DEC26'}/${item.format ?? 'SEM-END'}/${item.stem}`;
  }

  // Moves an item of one window and format between stages, as the host's moves do.
  private move(args: ArgsOf<'move_queue_item_to_pending'>, from: string, to: string): string {
    const item = this.items.get(args.stem);
    const source = `${args.outputFolder}/${from}/${args.windowShortName}/${args.formatShortName}/${args.stem}`;
    // An item already at the target is never merged with this one.
    if (item?.stage === to) return fail(`item already exists: ${args.stem}`, 'item_taken');
    // The host's move names the folder it did not find, with no kind.
    if (!item || item.stage !== from) return fail(`failed to read ${source}: ${NO_FILE}`);
    item.stage = to;
    if (to === 'completed' || to === 'rejected') item.masked = false;
    return `${args.outputFolder}/${to}/${args.windowShortName}/${args.formatShortName}/${args.stem}`;
  }

  // Sets text keys of a record in one write, as write_json_field does.
  private setFields(path: string, fields: Record<string, string>) {
    const item = this.recordAt(path);
    if (item.recordText !== undefined) fail(`failed to parse ${path} as json: not JSON`);
    Object.assign(item.record, fields);
  }

  // scan_decode with `extract`: the three steps in one, without a session left behind.
  private readWhole(args: ArgsOf<'scan_decode'>) {
    const { pdfPath, template } = args;
    const had = this.sessions.get(pdfPath);
    try {
      this.answerOf('scan_extract', { pdfPath });
      this.answerOf('scan_align', { pdfPath, template });
      const result = this.answerOf('scan_decode', { pdfPath, template, blankPath: args.blankPath }) as DecodeResult;
      return args.pageCount ? { ...result, page_count: this.answerOf('pdf_page_count', { pdfPath }) } : result;
    } finally {
      if (had) this.sessions.set(pdfPath, had);
      else this.sessions.delete(pdfPath);
    }
  }

  private answer<N extends CommandName>(name: N, args: ArgsOf<N>): AnswerOf<N> {
    return this.answerOf(name, args) as AnswerOf<N>;
  }

  private answerOf(name: CommandName, args: unknown): unknown {
    switch (name) {
      case 'next_pending_file': {
        const { inputFolder, after, limit } = args as ArgsOf<'next_pending_file'>;
        if (this.missingInput) fail(`failed to read input folder: ${NO_FILE}`, 'file_not_found');
        const afterName = after ? lastOf(after) : null;
        const ready = [...this.input.values()]
          .filter((p) => this.now() - p.writtenAt >= 3000 && (afterName === null || p.name > afterName))
          .map((p) => p.name)
          .sort();
        if (limit !== undefined && limit !== null) return ready.slice(0, Math.min(limit, 256)).map((n) => `${inputFolder}/${n}`);
        return ready.length ? `${inputFolder}/${ready[0]}` : null;
      }
      case 'count_input_pdfs':
        if (this.missingInput) fail(`cannot read watch folder: ${NO_FILE}`);
        return [...this.input.keys()].filter((n) => n.toLowerCase().endsWith('.pdf')).length;
      case 'scan_extract': {
        const { pdfPath } = args as ArgsOf<'scan_extract'>;
        if (lastOf(pdfPath).includes('junk')) fail(`failed to load pdf: ${pdfPath}: unable to find trailer dictionary while recovering damaged file`, 'unreadable_pdf');
        this.sessions.set(pdfPath, { aligned: false });
        return null;
      }
      case 'scan_align': {
        const { pdfPath, template } = args as ArgsOf<'scan_align'>;
        const session = this.sessions.get(pdfPath) ?? fail('scan_extract must run before scan_align');
        const marks = ((template as { fiducials?: { id?: string; x?: number; y?: number }[] }).fiducials ?? []).map((f) => ({ id: String(f.id), x: f.x ?? 0, y: f.y ?? 0 }));
        if (marks.length < 3) fail('template needs at least 3 fiducials to align', 'alignment_failed');
        if (lastOf(pdfPath).includes('nomarks')) fail(`could not locate fiducial '${marks[0].id}' (2 of ${marks.length} found)`, 'alignment_failed', { found: 2, total: marks.length });
        session.aligned = true;
        return { fiducials: marks.map((m) => ({ id: m.id, x_px: m.x, y_px: m.y })), confidence: 0.97 };
      }
      case 'scan_decode': {
        const decode = args as ArgsOf<'scan_decode'>;
        if (decode.extract) return this.readWhole(decode);
        // The session ends with this call, whatever its outcome.
        const { pdfPath } = decode;
        const session = this.sessions.get(pdfPath) ?? fail('scan_extract must run before scan_decode');
        this.sessions.delete(pdfPath);
        if (!session.aligned) fail('scan_align must run before scan_decode');
        return fakeDecodeResult(lastOf(pdfPath).includes('flagged'));
      }
      case 'pdf_page_count': {
        const { pdfPath } = args as ArgsOf<'pdf_page_count'>;
        return this.input.get(lastOf(pdfPath))?.pages ?? 1;
      }
      case 'get_page_preview':
        return PREVIEW_PNG;
      case 'refine_marker_point': {
        const { x, y } = args as ArgsOf<'refine_marker_point'>;
        return { x, y };
      }
      case 'finalize_scan': {
        const f = args as ArgsOf<'finalize_scan'>;
        if (!['queue', 'rejected', 'pending'].includes(f.decision)) fail(`unknown finalize decision: ${f.decision}`);
        const name = lastOf(f.pdfPath);
        const stem = `${name.replace(/\.pdf$/i, '')}_${pathSafe(f.scannedAt)}`;
        if (this.items.has(stem)) fail(`item already exists: ${stem}`, 'item_taken');
        if (!this.input.has(name)) fail(`failed to copy pdf: ${NO_FILE}`);
        this.input.delete(name);
        const item = this.item(stem, f.decision, JSON.parse(f.resultJson), { window: f.windowShortName, format: f.formatShortName });
        return { dest_dir: this.dirOf(f.outputFolder, item) };
      }
      case 'list_folder_items': {
        const l = args as ArgsOf<'list_folder_items'>;
        const known = l.known ?? null;
        return [...this.items.values()]
          .filter((i) => i.stage === l.folder && (i.window ?? 'DEC26') === l.windowShortName && (i.format ?? 'SEM-END') === l.formatShortName)
          .map((i): FolderEntry => {
            const entry: FolderEntry = { stem: i.stem, dir: this.dirOf(l.outputFolder, i) };
            const json = this.recordTextOf(i);
            if (!this.recordTags || !known) return { ...entry, json };
            return known[i.stem] === json ? { ...entry, tag: json } : { ...entry, json, tag: json };
          });
      }
      case 'scan_folder_stats': {
        const s = args as ArgsOf<'scan_folder_stats'>;
        const counts = { pending: 0, queue: 0, rejected: 0, completed: 0 } as Record<Stage, number>;
        for (const i of this.items.values()) {
          if ((i.window ?? 'DEC26') === s.windowShortName && (i.format ?? 'SEM-END') === s.formatShortName && i.stage in counts) counts[i.stage as Stage]++;
        }
        return counts;
      }
      case 'read_json':
        return this.recordTextOf(this.recordAt((args as ArgsOf<'read_json'>).path));
      case 'write_json': {
        const w = args as ArgsOf<'write_json'>;
        const item = this.recordAt(w.path);
        item.record = JSON.parse(w.json);
        delete item.recordText;
        return null;
      }
      case 'write_json_field': {
        const w = args as ArgsOf<'write_json_field'>;
        this.setFields(w.path, { ...w.fields, [w.key]: w.value });
        return null;
      }
      case 'read_file_base64': {
        const bytes = new TextEncoder().encode(this.fileText((args as ArgsOf<'read_file_base64'>).path));
        return btoa(String.fromCharCode(...bytes));
      }
      case 'write_text_file': {
        const w = args as ArgsOf<'write_text_file'>;
        this.written.set(w.path, w.contents);
        return null;
      }
      case 'mask_queue_item': {
        const { pdfPath, sizes } = args as ArgsOf<'mask_queue_item'>;
        this.fileText(pdfPath);
        this.itemAt(pdfPath)!.masked = true;
        const path = pdfPath.replace(/\.pdf$/, '_masked.pdf');
        if (!sizes) return path;
        const size = (p: string) => new TextEncoder().encode(this.fileText(p)).length;
        return { path, size: size(path), sourceSize: size(pdfPath) };
      }
      case 'move_pending_item': {
        const m = args as ArgsOf<'move_pending_item'>;
        const to = m.decision === 'accept' ? 'queue' : m.decision === 'reject' ? 'rejected' : fail(`unknown pending decision: ${m.decision}`);
        return { dest_dir: this.move(m, 'pending', to) };
      }
      case 'move_queue_item_to_pending':
        return { dest_dir: this.move(args as ArgsOf<'move_queue_item_to_pending'>, 'queue', 'pending') };
      case 'move_queue_item_to_completed': {
        // With `fields`, written into the queued record first (an item that is not there is left
        // to the move's own words).
        const m = args as ArgsOf<'move_queue_item_to_completed'>;
        const item = this.items.get(m.stem);
        if (m.fields && Object.keys(m.fields).length && item?.stage === 'queue') {
          this.setFields(`${this.dirOf(m.outputFolder, item)}/${m.stem}.bkl`, m.fields);
        }
        this.move(m, 'queue', 'completed');
        return null;
      }
      case 'watch_scan_folders': {
        const w = args as ArgsOf<'watch_scan_folders'>;
        return { input: this.watchersLive && (w.inputFolder ?? null) !== null, output: this.watchersLive && (w.outputFolder ?? null) !== null };
      }
      case 'unwatch_scan_folders':
        return null;
      case 'cached_blank_page':
        return this.blankCached;
      case 'store_blank_page':
        this.blankCached = `/cache/blank_pages/${(args as ArgsOf<'store_blank_page'>).uuid}`;
        return this.blankCached;
      case 'set_window_theme':
        return fail('set_window_theme can only be called from a window');
      default:
        return fail(`command ${String(name)} not found`);
    }
  }
}
