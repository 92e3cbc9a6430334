// The host's 25 commands (src/host/command_table.cpp), typed: each one's argument object and answer
// as the host takes and gives them (src/host/commands/*.cpp, the records in src/omr/records.hpp).
// A command fails with an Error whose message is the host's error text.
//
// The UI reaches the commands through a `HostCommands` value: `commands` below runs them over the
// bridge, and tests build one over an in-memory host with `hostCommands(run)`.
import { bridge } from './host';

// ---- what the commands answer ----

export type LocatedFiducial = { id: string; x_px: number; y_px: number };

// scan_align's answer.
export type AlignmentResult = { fiducials: LocatedFiducial[]; confidence: number };

export type BubbleReading = { row: number; fill_ratio: number; x_px: number; y_px: number };
export type ColumnReading = {
  column: number;
  selected_row: number | null;
  selected_label: string | null;
  bubbles: BubbleReading[];
};
export type FieldReading = {
  field_id: string;
  value: string;
  computed_value: string;
  confidence: number;
  flagged: boolean;
  columns: ColumnReading[];
  reader: 'read' | 'selfreg' | 'blankdiff';
};
// scan_decode's answer, which the station stores unchanged in the item record.
export type DecodeResult = {
  alignment_confidence: number;
  fiducials: LocatedFiducial[];
  fields: FieldReading[];
  blank_status: 'none' | 'used' | 'failed';
};

export type MarkerPoint = { x: number; y: number };

// The stages of the output tree: output / stage / window / format / item.
export type Stage = 'pending' | 'queue' | 'rejected' | 'completed';

// One entry of list_folder_items. Asked with `known` (stem → tag of the records the caller holds),
// the host tags each record by its file and leaves out the text of those it holds unchanged.
export type FolderEntry = { stem: string; dir: string; json?: string; tag?: string };

// mask_queue_item's answer with `sizes`.
export type MaskedCopy = { path: string; size: number; sourceSize: number };

// The new item folder of a filing or a move.
export type Moved = { dest_dir: string };

// ---- what the commands take ----

// A template record as the designer saves it; the host reads its own fields from it.
export type TemplateArg = object;

// B-copy masking of mask_queue_item (the item record's `mask_config.b_copy`, renamed).
export type BCopyArg = { pagesToMask: number; maskPosition: 'top' | 'bottom'; pagesPerBCopy: number };

// An item of one window and format, for the moves of the upload queue.
export type ItemMoveArgs = { outputFolder: string; stem: string; windowShortName: string; formatShortName: string };

type Command<Args, Answer> = { args: Args; answer: Answer };

export interface CommandTable {
  // files
  read_file_base64: Command<{ path: string }, string>;
  write_text_file: Command<{ path: string; contents: string }, null>;
  // reading one sheet through the scan session cache, and reading a PDF directly
  scan_extract: Command<{ pdfPath: string }, null>;
  scan_align: Command<{ pdfPath: string; template: TemplateArg }, AlignmentResult>;
  // `extract`: the whole reading in one call (extract, align and decode, without the session
  // cache; the steps' errors); `pageCount` adds `page_count` (null when it cannot be had).
  scan_decode: Command<
    { pdfPath: string; template: TemplateArg; blankPath: string | null; extract?: boolean | null; pageCount?: boolean | null },
    DecodeResult & { page_count?: number | null }
  >;
  pdf_page_count: Command<{ pdfPath: string }, number>;
  get_page_preview: Command<{ pdfPath: string; scale?: number | null }, string>; // base64 PNG
  refine_marker_point: Command<{ pdfPath: string; x: number; y: number; searchRadius: number }, MarkerPoint | null>;
  // item records (encrypted on disk; their text in and out)
  read_json: Command<{ path: string }, string>;
  write_json: Command<{ path: string; json: string }, null>;
  // `fields`: more keys set in the same write (`key` wins over a field of its name).
  write_json_field: Command<{ path: string; key: string; value: string; fields?: Record<string, string> | null }, null>;
  // the input folder and the output tree
  count_input_pdfs: Command<{ inputFolder: string }, number>;
  // `after`: only PDFs whose names sort after that one's (the next sheets while it is still read).
  // With `limit`, the answer is the list of the first `limit` (at most 256) in order instead.
  next_pending_file: Command<{ inputFolder: string; after?: string | null; limit?: number | null }, string | null | string[]>;
  finalize_scan: Command<
    {
      pdfPath: string;
      outputFolder: string;
      decision: 'queue' | 'rejected' | 'pending';
      resultJson: string;
      windowShortName: string;
      formatShortName: string;
      scannedAt: string;
    },
    Moved
  >;
  move_pending_item: Command<ItemMoveArgs & { decision: 'accept' | 'reject' }, Moved>;
  move_queue_item_to_pending: Command<ItemMoveArgs, Moved>;
  // `fields`: keys written into the record before the move.
  move_queue_item_to_completed: Command<ItemMoveArgs & { fields?: Record<string, string> | null }, null>;
  list_folder_items: Command<
    {
      outputFolder: string;
      folder: Stage;
      windowShortName: string;
      formatShortName: string;
      known?: Record<string, string> | null;
      inputFolder?: string | null;
    },
    FolderEntry[]
  >;
  scan_folder_stats: Command<{ outputFolder: string; windowShortName: string; formatShortName: string }, Record<Stage, number>>;
  // With `sizes`, {path, size, sourceSize}: the byte counts of the masked copy and of the PDF.
  mask_queue_item: Command<
    { pdfPath: string; pagesToMask: number; totalSheets: number | null; bCopy: BCopyArg | null; sizes?: boolean | null },
    string | MaskedCopy
  >;
  // the folder watcher ("scan-folders-changed" events)
  watch_scan_folders: Command<{ inputFolder: string | null; outputFolder: string | null }, { input: boolean; output: boolean }>;
  unwatch_scan_folders: Command<Record<string, never>, null>;
  // blank pages of sheet formats, in the application cache
  store_blank_page: Command<{ uuid: string; base64Bytes: string }, string>;
  cached_blank_page: Command<{ uuid: string }, string | null>;
  // the native window
  set_window_theme: Command<{ dark: boolean }, null>;
}

export type CommandName = keyof CommandTable;
export type ArgsOf<N extends CommandName> = CommandTable[N]['args'];
export type AnswerOf<N extends CommandName> = CommandTable[N]['answer'];

export const COMMAND_NAMES: readonly CommandName[] = [
  'read_file_base64',
  'write_text_file',
  'scan_extract',
  'scan_align',
  'scan_decode',
  'pdf_page_count',
  'get_page_preview',
  'refine_marker_point',
  'read_json',
  'write_json',
  'write_json_field',
  'count_input_pdfs',
  'next_pending_file',
  'finalize_scan',
  'move_pending_item',
  'move_queue_item_to_pending',
  'move_queue_item_to_completed',
  'list_folder_items',
  'scan_folder_stats',
  'mask_queue_item',
  'watch_scan_folders',
  'unwatch_scan_folders',
  'store_blank_page',
  'cached_blank_page',
  'set_window_theme',
];

// Runs one command by name: what carries commands to a host (the bridge, or a test's fake host).
export type RunCommand = <N extends CommandName>(name: N, args: ArgsOf<N>) => Promise<AnswerOf<N>>;

export type HostCommands = { readonly [N in CommandName]: (args: ArgsOf<N>) => Promise<AnswerOf<N>> } & {
  // Reads one sheet: scan_extract, scan_align, scan_decode. The host keeps the extracted page until
  // scan_decode takes it; when the alignment fails, scan_decode is still called (it frees the page
  // and answers an error, which is dropped) and the alignment's error is thrown.
  readSheet(pdfPath: string, template: TemplateArg, blankPath: string | null): Promise<DecodeResult>;
};

export function hostCommands(run: RunCommand): HostCommands {
  const each = Object.fromEntries(COMMAND_NAMES.map((name) => [name, (args: never) => run(name, args)]));
  const typed = each as { [N in CommandName]: (args: ArgsOf<N>) => Promise<AnswerOf<N>> };
  return {
    ...typed,
    async readSheet(pdfPath, template, blankPath) {
      await run('scan_extract', { pdfPath });
      try {
        await run('scan_align', { pdfPath, template });
      } catch (error) {
        await run('scan_decode', { pdfPath, template, blankPath: null }).catch(() => undefined);
        throw error;
      }
      return run('scan_decode', { pdfPath, template, blankPath });
    },
  };
}

// The commands of the host this page runs in, over the bridge.
export const runOverBridge: RunCommand = (name, args) => bridge().call('command', name, args as Record<string, unknown>);
export const commands: HostCommands = hostCommands(runOverBridge);
