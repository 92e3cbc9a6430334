import { describe, expect, test } from 'vitest';
import { COMMAND_NAMES, hostCommands, type CommandName, type RunCommand } from './commands';
import { FakeHost } from './testing/fakeHost';

const template = { fiducials: [] };
const decoded = { alignment_confidence: 1, fiducials: [], fields: [], blank_status: 'none' };

// A host whose commands in `failing` fail with their text (scan_decode only after a failed
// alignment, as the host's does); the calls are recorded.
function host(failing: Partial<Record<CommandName, string>> = {}) {
  const calls: [string, unknown][] = [];
  let aligned = false;
  const run = (async (name: CommandName, args: unknown) => {
    calls.push([name, args]);
    if (name === 'scan_decode' && !aligned) throw new Error('scan_align must run before scan_decode');
    const text = failing[name];
    if (text) throw new Error(text);
    if (name === 'scan_align') aligned = true;
    return name === 'scan_decode' ? decoded : null;
  }) as RunCommand;
  return { commands: hostCommands(run), calls };
}

describe('host commands', () => {
  test('each command of the table runs by its own name with its argument object', async () => {
    const h = host();
    await h.commands.next_pending_file({ inputFolder: '/in' });
    await h.commands.unwatch_scan_folders({});
    expect(h.calls).toEqual([
      ['next_pending_file', { inputFolder: '/in' }],
      ['unwatch_scan_folders', {}],
    ]);
    expect(new Set(COMMAND_NAMES).size).toBe(25);
  });

  test('readSheet extracts, aligns and decodes, with the blank page given', async () => {
    const h = host();
    await expect(h.commands.readSheet('/a.pdf', template, '/blank')).resolves.toEqual(decoded);
    expect(h.calls).toEqual([
      ['scan_extract', { pdfPath: '/a.pdf' }],
      ['scan_align', { pdfPath: '/a.pdf', template }],
      ['scan_decode', { pdfPath: '/a.pdf', template, blankPath: '/blank' }],
    ]);
  });

  test.each([
    // A failed alignment still ends the session: scan_decode frees the page (its error is dropped).
    ['alignment', { scan_align: "could not locate fiducial 'bl' (2 of 4 found)" }, ['scan_extract', 'scan_align', 'scan_decode']],
    // No page was kept: nothing to free.
    ['extraction', { scan_extract: 'failed to load pdf: not a PDF' }, ['scan_extract']],
  ] as const)('readSheet after a failed %s throws its error and leaves no page behind', async (_step, failing, called) => {
    const h = host(failing);
    await expect(h.commands.readSheet('/a.pdf', template, null)).rejects.toThrow(Object.values(failing)[0]);
    expect(h.calls.map(([name]) => name)).toEqual(called);
  });
});

describe('readSheet on the fake host', () => {
  test.each([
    ['a clean sheet', 'a.pdf', null],
    ['a sheet without its corner marks', 'nomarks.pdf', "could not locate fiducial 'tl' (2 of 4 found)"],
  ])('%s leaves no page in the scan session cache', async (_name, file, error) => {
    const host = new FakeHost();
    const template = { fiducials: [{ id: 'tl' }, { id: 'tr' }, { id: 'bl' }, { id: 'br' }] };
    const read = host.commands.readSheet(`/in/${file}`, template, null);
    if (error) await expect(read).rejects.toThrow(error);
    else await expect(read).resolves.toMatchObject({ blank_status: 'none' });
    expect(host.sessions.size).toBe(0);
  });
});
