// File dialogs. In the browser there are none: the host answers "dialogs are not available in the
// browser", and the UI asks for the path in a text field through the registered fallback.
import { checkFolder, dialogs, homeDir, type DialogFilter, type FolderNeed } from './services';

export const NO_DIALOGS = 'dialogs are not available in the browser';

// `check` (when given) vets a typed path: it answers an error message to show, or null when fine.
export type PathPrompt = (request: {
  title: string;
  directory: boolean;
  save: boolean;
  check?: (path: string) => Promise<string | null>;
}) => Promise<string | null>;

let prompt: PathPrompt = async () => null;

export function setPathPrompt(fallback: PathPrompt) {
  prompt = fallback;
}

const isNoDialogs = (error: unknown) => error instanceof Error && error.message === NO_DIALOGS;

export async function choosePath(opts: { title?: string; directory?: boolean; filters?: DialogFilter[] }) {
  try {
    return await dialogs.open(opts);
  } catch (error) {
    if (!isNoDialogs(error)) throw error;
    return prompt({ title: opts.title ?? 'Choose a file', directory: Boolean(opts.directory), save: false });
  }
}

// "~" and "~/…" as the home folder, for checking a typed path.
async function expandHome(path: string): Promise<string> {
  if (!path.startsWith('~')) return path;
  const home = (await homeDir()).replace(/\\/g, '/').replace(/\/$/, '');
  return home + path.slice(1);
}

// The host's verdict on a typed folder: null when it can be used, else the message to show.
export async function folderProblem(path: string, need: FolderNeed): Promise<string | null> {
  try {
    await checkFolder(await expandHome(path.trim()), need);
    return null;
  } catch (error) {
    return error instanceof Error ? error.message : String(error);
  }
}

// A folder from the native picker, or in the browser a typed path the host has checked (exists,
// is a folder, allows `need`). Null when cancelled. A typed path is answered as typed ("~" kept).
export async function chooseFolder(opts: { title: string; need: FolderNeed }): Promise<string | null> {
  try {
    return await dialogs.open({ title: opts.title, directory: true });
  } catch (error) {
    if (!isNoDialogs(error)) throw error;
    return prompt({ title: opts.title, directory: true, save: false, check: (path) => folderProblem(path, opts.need) });
  }
}
