// The fake host against the real one: the same calls go to FakeHost and to `build/lumora invoke
// --lines` over real folders (sheets from `build/lumora-synth`, named as the fake reads names), and
// both must answer alike: the same values, the same error texts, the same shape where a value
// depends on the page. Runs when the C++ build is there (scripts/test.sh builds it first).
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import type { BridgeError } from '../bridge';
import type { CommandName } from '../commands';
import { FakeHost } from './fakeHost';
import { hostBuilt, startRealHost, type Answer, type RealHost, type Source } from './realHost.mjs';

type Call = (command: string, args: unknown) => Promise<Answer>;

function fakeCall(fake: FakeHost): Call {
  return async (command, args) => {
    try {
      return { ok: await fake.run(command as CommandName, args as never) };
    } catch (error) {
      const { message, kind, marks } = error as BridgeError;
      return { error: message, ...(kind && { errorKind: kind }), ...(marks && { errorDetail: marks }) };
    }
  };
}

// The kind of a value: its keys in order and the kinds of their values; an array by its first
// element, an empty array as any array.
function shape(value: unknown): unknown {
  if (Array.isArray(value)) return value.length ? [shape(value[0])] : [];
  if (value && typeof value === 'object') return Object.entries(value).map(([k, v]) => [k, shape(v)]);
  return value === null ? 'null' : typeof value;
}
function sameShape(a: unknown, b: unknown): boolean {
  if (Array.isArray(a) && Array.isArray(b)) {
    const [x, y] = [a, b].map((s) => s as unknown[]);
    if (!x.length || !y.length || typeof x[0] === 'string' || typeof y[0] === 'string') {
      if (typeof x[0] === 'string' || typeof y[0] === 'string') return x.length === y.length && x.every((e, i) => sameShape(e, y[i]));
      return true;
    }
    return sameShape(x[0], y[0]);
  }
  return JSON.stringify(a) === JSON.stringify(b);
}

describe.skipIf(!hostBuilt())('the fake host answers as the real host', () => {
  const scannedAt = '2026-12-15T09:00:00.000Z';
  const stem = 'a_2026-12-15T09_00_00_000Z';
  const recordText = JSON.stringify({ scanning_window_format: 'session-1', scanned_at: scannedAt, scanned_by: 'demo', result: null });
  // The fake reads a sheet by its name: "nomarks" is the sheet fed off its place, "junk" no PDF.
  const settled: [string, Source][] = [['a.pdf', 'clean'], ['nomarks.pdf', 'shifted'], ['junk.pdf', 'junk']];
  const fresh: [string, Source][] = [['b.pdf', 'clean']];
  const fake = new FakeHost();
  let real: RealHost;

  beforeAll(() => {
    real = startRealHost({ settled, fresh });
    for (const [name] of settled) fake.drop(name, { ageMs: 60_000 });
    for (const [name] of fresh) fake.drop(name, { ageMs: 0 });
  });

  afterAll(async () => {
    await real?.close();
  });

  // Each step: a command and its arguments (or arguments from that host's earlier answers), how
  // the two answers are compared: `same` (equal), `shape` (equal shapes), or a normalizer applied
  // to both; and, for the fake, how it stands for the real folders of that step.
  type Compare = 'same' | 'shape' | ((a: Answer) => unknown);
  type Step = [name: string, command: string, args: unknown | ((earlier: Answer[]) => unknown), compare?: Compare, fakeState?: Partial<FakeHost>];
  const ofPath = (a: Answer) => ('ok' in a && typeof a.ok === 'string' ? { ok: a.ok.slice(a.ok.indexOf('/blank_pages/')) } : a);
  const withoutTags = (a: Answer) => ('ok' in a && Array.isArray(a.ok) ? { ok: a.ok.map((e: object) => ({ ...e, ...('tag' in e ? { tag: 'TAG' } : {}) })) } : a);
  const parsed = (a: Answer) => ('ok' in a && typeof a.ok === 'string' ? { ok: JSON.parse(a.ok) } : a);
  const steps = (): Step[] => {
    const { input, output, template } = real;
    const sheet = (name: string) => `${input}/${name}`;
    const at = { outputFolder: output, windowShortName: 'DEC26', formatShortName: 'SEM-END' };
    const item = `${output}/queue/DEC26/SEM-END/${stem}`;
    const record = `${item}/${stem}.bkl`;
    const finalize = (decision: string) => ({ pdfPath: sheet('a.pdf'), decision, resultJson: recordText, ...at, scannedAt });
    const fiducial = template.fiducials[0];
    const gone = `${input}-gone`;
    return [
      ['a missing watch folder is counted', 'count_input_pdfs', { inputFolder: gone }, 'same', { missingInput: true }],
      ['a missing watch folder is polled', 'next_pending_file', { inputFolder: gone }, 'same', { missingInput: true }],
      ['the PDFs of the watch folder are counted', 'count_input_pdfs', { inputFolder: input }],
      ['the first settled PDF by name is offered', 'next_pending_file', { inputFolder: input }],
      ['and the next one after it', 'next_pending_file', { inputFolder: input, after: sheet('a.pdf') }],
      ['the first settled PDFs as a list', 'next_pending_file', { inputFolder: input, limit: 5 }],
      ['and the ones after one of them', 'next_pending_file', { inputFolder: input, after: sheet('a.pdf'), limit: 5 }],
      ['a clean sheet is extracted', 'scan_extract', { pdfPath: sheet('a.pdf') }],
      ['and aligned', 'scan_align', { pdfPath: sheet('a.pdf'), template }, 'shape'],
      ['and decoded', 'scan_decode', { pdfPath: sheet('a.pdf'), template, blankPath: null }, 'shape'],
      ['which ends its session', 'scan_decode', { pdfPath: sheet('a.pdf'), template, blankPath: null }],
      ['no alignment without extraction', 'scan_align', { pdfPath: sheet('a.pdf'), template }],
      ['a file that is not a PDF', 'scan_extract', { pdfPath: sheet('junk.pdf') }],
      ['a sheet without its corner marks is extracted', 'scan_extract', { pdfPath: sheet('nomarks.pdf') }],
      ['and fails to align with the marks found', 'scan_align', { pdfPath: sheet('nomarks.pdf'), template }],
      ['its decode answers an error and frees the page', 'scan_decode', { pdfPath: sheet('nomarks.pdf'), template, blankPath: null }],
      ['so nothing is left to decode', 'scan_decode', { pdfPath: sheet('nomarks.pdf'), template, blankPath: null }],
      ['a clean sheet read in one call, with its page count', 'scan_decode', { pdfPath: sheet('a.pdf'), template, blankPath: null, extract: true, pageCount: true }, 'shape'],
      ['which leaves no session behind', 'scan_decode', { pdfPath: sheet('a.pdf'), template, blankPath: null }],
      ['a file that is not a PDF read in one call', 'scan_decode', { pdfPath: sheet('junk.pdf'), template, blankPath: null, extract: true }],
      ['a sheet without its corner marks read in one call', 'scan_decode', { pdfPath: sheet('nomarks.pdf'), template, blankPath: null, extract: true }],
      ['too few corner marks in the template', 'scan_align', { pdfPath: sheet('a.pdf'), template: { ...template, fiducials: template.fiducials.slice(0, 2) } }],
      ['the page count', 'pdf_page_count', { pdfPath: sheet('a.pdf') }],
      ['a preview', 'get_page_preview', { pdfPath: sheet('a.pdf'), scale: 0.25 }, 'shape'],
      ['a marker point', 'refine_marker_point', { pdfPath: sheet('a.pdf'), x: fiducial.x + 5, y: fiducial.y - 5, searchRadius: 60 }, 'shape'],
      ['an unknown filing decision', 'finalize_scan', finalize('maybe')],
      ['a sheet is filed', 'finalize_scan', finalize('queue')],
      ['its PDF left the watch folder', 'count_input_pdfs', { inputFolder: input }],
      ['a PDF no longer there is not filed', 'finalize_scan', finalize('queue')],
      ['the queue is listed with the record texts', 'list_folder_items', { ...at, folder: 'queue' }],
      ['listed with `known`, each record is tagged', 'list_folder_items', { ...at, folder: 'queue', known: {} }, withoutTags],
      [
        'a record the caller holds comes without its text',
        'list_folder_items',
        (earlier: Answer[]) => {
          const listed = earlier.at(-1) as { ok: { stem: string; tag: string }[] };
          return { ...at, folder: 'queue', known: Object.fromEntries(listed.ok.map((e) => [e.stem, e.tag])) };
        },
        withoutTags,
      ],
      ['the record is read', 'read_json', { path: record }, parsed],
      ['a field is written', 'write_json_field', { path: record, key: 'error', value: 'offline' }],
      ['and read back', 'read_json', { path: record }, parsed],
      ['several fields in one write', 'write_json_field', { path: record, key: 'error', value: '', fields: { masked_copy_uuid: 'm-1', full_copy_uuid: 'f-1' } }],
      ['and read back', 'read_json', { path: record }, parsed],
      ['a whole record is written', 'write_json', { path: record, json: JSON.stringify({ ...JSON.parse(recordText), sheet_uuid: 's-1' }) }],
      ['and read back', 'read_json', { path: record }, parsed],
      ['a record that is not there', 'read_json', { path: `${output}/queue/DEC26/SEM-END/nope/nope.bkl` }],
      ['a field of a record that is not there', 'write_json_field', { path: `${output}/queue/DEC26/SEM-END/nope/nope.bkl`, key: 'k', value: 'v' }],
      ['the item is masked', 'mask_queue_item', { pdfPath: `${item}/${stem}.pdf`, pagesToMask: 1, totalSheets: null, bCopy: null }],
      ['masked again, with the sizes', 'mask_queue_item', { pdfPath: `${item}/${stem}.pdf`, pagesToMask: 1, totalSheets: null, bCopy: null, sizes: true }, 'shape'],
      ['a file is read', 'read_file_base64', { path: `${item}/${stem}.pdf` }, 'shape'],
      ['an unknown review decision', 'move_pending_item', { ...at, stem, decision: 'maybe' }],
      ['a queued item is not pending', 'move_pending_item', { ...at, stem, decision: 'accept' }],
      ['back to review', 'move_queue_item_to_pending', { ...at, stem }],
      ['accepted again', 'move_pending_item', { ...at, stem, decision: 'accept' }],
      ['uploaded', 'move_queue_item_to_completed', { ...at, stem }],
      ['not in the queue any more', 'move_queue_item_to_completed', { ...at, stem }],
      ['the completed stage is listed', 'list_folder_items', { ...at, folder: 'completed' }],
      ['the stages are counted', 'scan_folder_stats', at],
      ['a second sheet is filed', 'finalize_scan', { ...finalize('queue'), pdfPath: sheet('b.pdf'), scannedAt }],
      ['uploaded with its last keys', 'move_queue_item_to_completed', { ...at, stem: stem.replace(/^a_/, 'b_'), fields: { sheet_uuid: 's-2' } }],
      ['which are in its record', 'read_json', { path: `${output}/completed/DEC26/SEM-END/${stem.replace(/^a_/, 'b_')}/${stem.replace(/^a_/, 'b_')}.bkl` }, parsed],
      ['keys for an item that is not there', 'move_queue_item_to_completed', { ...at, stem: 'nope', fields: { sheet_uuid: 's-3' } }],
      ['no blank page cached yet', 'cached_blank_page', { uuid: 'format-1' }],
      ['a blank page is stored', 'store_blank_page', { uuid: 'format-1', base64Bytes: 'AAEC' }, ofPath],
      ['and then cached', 'cached_blank_page', { uuid: 'format-1' }, ofPath],
      ['nothing to watch', 'watch_scan_folders', { inputFolder: null, outputFolder: null }],
      ['watching stops', 'unwatch_scan_folders', {}],
      ['no window to theme', 'set_window_theme', { dark: true }],
      ['a required argument missing', 'read_json', {}],
      ['an optional argument left out', 'watch_scan_folders', {}],
      ['the first wrong argument in table order', 'finalize_scan', { pdfPath: 7, outputFolder: null }],
      ['a text that is a number', 'write_json_field', { path: '/x.bkl', key: 'k', value: 5 }],
      ['a count below zero', 'mask_queue_item', { pdfPath: '/x.pdf', pagesToMask: -1 }],
      ['a count with a fraction', 'mask_queue_item', { pdfPath: '/x.pdf', pagesToMask: 0.5 }],
      ['a map with a value that is not text', 'list_folder_items', { ...at, folder: 'queue', known: { a: 1 } }],
      ['a flag that is text', 'set_window_theme', { dark: 'yes' }],
      ['an optional flag that is text', 'mask_queue_item', { pdfPath: '/x.pdf', pagesToMask: 1, sizes: 'yes' }],
      ['fields that are not all text', 'write_json_field', { path: '/x.bkl', key: 'k', value: 'v', fields: { n: 1 } }],
      ['a path with a NUL character', 'read_json', { path: '/x\0.bkl' }],
      ['an unknown command', 'frobnicate', {}],
    ];
  };

  test('step by step', async () => {
    const fakeHost = fakeCall(fake);
    const earlier: Record<'real' | 'fake', Answer[]> = { real: [], fake: [] };
    for (const [name, command, args, compare = 'same', fakeState = {}] of steps()) {
      const argsOf = (who: 'real' | 'fake') => (typeof args === 'function' ? (args as (e: Answer[]) => unknown)(earlier[who]) : args);
      const fromReal = await real.call(command, argsOf('real'));
      const before = Object.fromEntries(Object.keys(fakeState).map((k) => [k, fake[k as keyof FakeHost]]));
      Object.assign(fake, fakeState);
      const fromFake = await fakeHost(command, argsOf('fake'));
      Object.assign(fake, before);
      earlier.real.push(fromReal);
      earlier.fake.push(fromFake);
      const seen = { name, real: fromReal, fake: fromFake };
      if (compare === 'shape') {
        expect('ok' in fromFake, JSON.stringify(seen).slice(0, 600)).toBe('ok' in fromReal);
        expect(sameShape(shape(fromFake), shape(fromReal)), `${name}: ${JSON.stringify([shape(fromReal), shape(fromFake)])}`).toBe(true);
      } else {
        const normal = compare === 'same' ? (a: Answer) => a : compare;
        expect({ name, answer: normal(fromFake) }).toEqual({ name, answer: normal(fromReal) });
      }
    }
  }, 60_000);
});
