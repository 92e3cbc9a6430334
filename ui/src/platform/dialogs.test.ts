import { describe, expect, test } from 'vitest';
import { installBridgeLink } from './host';
import { chooseFolder, NO_DIALOGS, setPathPrompt, type PathPrompt } from './dialogs';

// A host without native dialogs (the browser mode) that checks folders like the real one.
function browserHost(folders: Record<string, string | null>) {
  const calls: { name: string; args: Record<string, unknown> }[] = [];
  const answer = (name: string, args: Record<string, unknown>): { ok: unknown } | { error: string } => {
    if (name === 'dialog.open') return { error: NO_DIALOGS };
    if (name === 'path.home') return { ok: '/home/op/' };
    if (name === 'path.checkFolder') {
      const path = String(args.path);
      const problem = folders[path];
      if (problem === undefined) return { error: `No folder at ${path}` };
      return problem ? { error: problem } : { ok: path };
    }
    return { error: `unexpected ${name}` };
  };
  let deliver: (message: unknown) => void = () => {};
  installBridgeLink({
    mode: 'browser',
    start: (d) => void (deliver = d),
    async send(_text, call) {
      const args = call.args as Record<string, unknown>;
      calls.push({ name: call.name, args });
      queueMicrotask(() => deliver({ id: call.id, ...answer(call.name, args) }));
    },
  });
  return calls;
}

describe('choosing a folder in the browser', () => {
  test('the typed path is checked by the host, "~" as the home folder; the path comes back as typed', async () => {
    const calls = browserHost({ '/home/op/scans': null, '/mnt/ro': "This folder can't be written to: Read-only file system" });
    const verdicts: (string | null)[] = [];
    const prompt: PathPrompt = async ({ check, directory }) => {
      expect(directory).toBe(true);
      for (const typed of ['/nowhere', '/mnt/ro', ' ~/scans ']) verdicts.push(await check!(typed));
      return '~/scans';
    };
    setPathPrompt(prompt);
    await expect(chooseFolder({ title: 'Watch Folder', need: 'readwrite' })).resolves.toBe('~/scans');
    expect(verdicts).toEqual(['No folder at /nowhere', "This folder can't be written to: Read-only file system", null]);
    expect(calls.filter((c) => c.name === 'path.checkFolder').map((c) => c.args)).toEqual([
      { path: '/nowhere', need: 'readwrite' },
      { path: '/mnt/ro', need: 'readwrite' },
      { path: '/home/op/scans', need: 'readwrite' },
    ]);
  });
});
