// The fake host's taking of arguments, as the host's (src/host/args.cpp): each command's keys in its
// table order with their types; the first missing or mistyped one fails the call with the host's
// text before anything runs. Templates and B-copy settings are only required, not parsed.
import type { CommandName } from '../commands';

type ArgType = 'text' | 'optText' | 'number' | 'optNumber' | 'count' | 'optCount' | 'bool' | 'optBool' | 'template' | 'optBCopy' | 'optTextMap';

const MOVE: [string, ArgType][] = [['outputFolder', 'text'], ['stem', 'text'], ['windowShortName', 'text'], ['formatShortName', 'text']];

const SPECS: Record<CommandName, [string, ArgType][]> = {
  read_file_base64: [['path', 'text']],
  write_text_file: [['path', 'text'], ['contents', 'text']],
  scan_extract: [['pdfPath', 'text']],
  scan_align: [['pdfPath', 'text'], ['template', 'template']],
  scan_decode: [['pdfPath', 'text'], ['template', 'template'], ['blankPath', 'optText'], ['extract', 'optBool'], ['pageCount', 'optBool']],
  pdf_page_count: [['pdfPath', 'text']],
  get_page_preview: [['pdfPath', 'text'], ['scale', 'optNumber']],
  refine_marker_point: [['pdfPath', 'text'], ['x', 'number'], ['y', 'number'], ['searchRadius', 'number']],
  read_json: [['path', 'text']],
  write_json: [['path', 'text'], ['json', 'text']],
  write_json_field: [['path', 'text'], ['key', 'text'], ['value', 'text'], ['fields', 'optTextMap']],
  count_input_pdfs: [['inputFolder', 'text']],
  next_pending_file: [['inputFolder', 'text'], ['after', 'optText'], ['limit', 'optCount']],
  finalize_scan: [['pdfPath', 'text'], ['outputFolder', 'text'], ['decision', 'text'], ['resultJson', 'text'], ['windowShortName', 'text'], ['formatShortName', 'text'], ['scannedAt', 'text']],
  move_pending_item: [['outputFolder', 'text'], ['stem', 'text'], ['decision', 'text'], ['windowShortName', 'text'], ['formatShortName', 'text']],
  move_queue_item_to_pending: MOVE,
  move_queue_item_to_completed: [...MOVE, ['fields', 'optTextMap']],
  list_folder_items: [['outputFolder', 'text'], ['folder', 'text'], ['windowShortName', 'text'], ['formatShortName', 'text'], ['known', 'optTextMap'], ['inputFolder', 'optText']],
  scan_folder_stats: [['outputFolder', 'text'], ['windowShortName', 'text'], ['formatShortName', 'text']],
  mask_queue_item: [['pdfPath', 'text'], ['pagesToMask', 'count'], ['totalSheets', 'optCount'], ['bCopy', 'optBCopy'], ['sizes', 'optBool']],
  watch_scan_folders: [['inputFolder', 'optText'], ['outputFolder', 'optText']],
  unwatch_scan_folders: [],
  store_blank_page: [['uuid', 'text'], ['base64Bytes', 'text']],
  cached_blank_page: [['uuid', 'text']],
  set_window_theme: [['dark', 'bool']],
};

// How the host names a JSON value in its texts.
function kindOf(v: unknown): string {
  if (v === null) return 'null';
  if (typeof v === 'boolean') return `boolean \`${v}\``;
  if (typeof v === 'number') return Number.isInteger(v) ? `integer \`${v}\`` : `floating point \`${v}\``;
  if (typeof v === 'string') return `string ${JSON.stringify(v)}`;
  return Array.isArray(v) ? 'sequence' : 'map';
}

function faultOf(v: unknown, type: ArgType): string | null {
  const wrong = (expected: string) => `invalid type: ${kindOf(v)}, expected ${expected}`;
  if (v === null && type.startsWith('opt')) return null;
  switch (type) {
    case 'text':
    case 'optText':
      if (typeof v !== 'string') return wrong('a string');
      return v.includes('\0') ? 'invalid value: path contains a NUL character' : null;
    case 'number':
    case 'optNumber':
      return typeof v === 'number' ? null : wrong('f64');
    case 'count':
    case 'optCount':
      if (typeof v !== 'number' || !Number.isInteger(v)) return wrong('u32');
      return v < 0 || v > 0xffffffff ? `invalid value: ${kindOf(v)}, expected u32` : null;
    case 'bool':
    case 'optBool':
      return typeof v === 'boolean' ? null : wrong('a boolean');
    case 'optTextMap': {
      if (typeof v !== 'object' || v === null || Array.isArray(v)) return wrong('a map of strings');
      const bad = Object.entries(v).find(([, value]) => typeof value !== 'string');
      return bad ? `invalid type: ${kindOf(bad[1])} at key ${JSON.stringify(bad[0])}, expected a string` : null;
    }
    default:
      return null;
  }
}

// The host's text for the first argument it would refuse, or null when it takes them all.
export function argumentFault(command: CommandName, args: Record<string, unknown>): string | null {
  for (const [key, type] of SPECS[command] ?? []) {
    const missing = !(key in args);
    if (missing && (type.startsWith('opt'))) continue;
    const why = missing ? `command ${command} missing required key ${key}` : faultOf(args[key], type);
    if (why) return `invalid args \`${key}\` for command \`${command}\`: ${why}`;
  }
  return null;
}
