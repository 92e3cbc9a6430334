// File dialogs. In the browser there are none: the host answers "dialogs are not available in the
// browser", and the UI asks for the path in a text field through the registered fallback.
import { dialogs, type DialogFilter } from './services';

export const NO_DIALOGS = 'dialogs are not available in the browser';

export type PathPrompt = (request: { title: string; directory: boolean; save: boolean }) => Promise<string | null>;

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

export async function chooseSavePath(opts: { title?: string; defaultPath?: string; filters?: DialogFilter[] }) {
  try {
    return await dialogs.save(opts);
  } catch (error) {
    if (!isNoDialogs(error)) throw error;
    return prompt({ title: opts.title ?? 'Save as', directory: false, save: true });
  }
}
