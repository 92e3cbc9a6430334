// Typed functions for the shell services (the host's commands are in commands.ts). The rest of the
// UI calls these and never sees a message or a transport.
import { commands } from './commands';
import { bridge } from './host';
import { toBase64 } from './http';

const service = <T>(name: string, args: Record<string, unknown> = {}) => bridge().call<T>('service', name, args);

export interface AppInfo {
  name: string;
  version: string;
  identifier: string;
}
export interface OsInfo {
  platform: 'linux' | 'windows';
  version: string;
  arch: string;
}
export interface UpdateInfo {
  version: string;
  notes: string;
  date: string;
}
export interface UpdateProgress {
  downloaded: number;
  total: number | null;
}
export interface DialogFilter {
  name: string;
  extensions: string[];
}

export const appInfo = () => service<AppInfo>('app.info');
export const osInfo = () => service<OsInfo>('os.info');
export const homeDir = () => service<string>('path.home');

// A key-value store file ("auth.json", "theme.json", "scan-folders.json").
export const store = {
  load: (file: string) => service<Record<string, unknown>>('store.load', { file }),
  get: <T = unknown>(file: string, key: string) => service<T | null>('store.get', { file, key }),
  set: (file: string, key: string, value: unknown) => service<null>('store.set', { file, key, value }),
  delete: (file: string, key: string) => service<null>('store.delete', { file, key }),
  save: (file: string) => service<null>('store.save', { file }),
};

export const updater = {
  check: () => service<UpdateInfo | null>('updater.check'),
  install: () => service<null>('updater.install'),
  onProgress: (listener: (p: UpdateProgress) => void) =>
    bridge().listen('updater-progress', (p) => listener(p as UpdateProgress)),
};

export const restartApp = () => service<never>('process.restart');
export const openLink = (url: string) => service<null>('link.open', { url });

export const dialogs = {
  open: (opts: { title?: string; directory?: boolean; filters?: DialogFilter[] }) =>
    service<string | null>('dialog.open', opts),
  save: (opts: { title?: string; defaultPath?: string; filters?: DialogFilter[] }) =>
    service<string | null>('dialog.save', opts),
};

// Writes a binary export (a workbook) to a path the save dialog gave; only ".xlsx" files.
export const writeExportFile = async (path: string, bytes: Uint8Array) => {
  await service<null>('file.writeExport', { path, base64: toBase64(bytes) });
};

// What a folder must allow: listing its files, creating files in it, or both.
export type FolderNeed = 'read' | 'write' | 'readwrite';

// Checks a typed folder path on this machine: answers the path when it is a folder that allows
// `need`, else fails with a message for the user ("No folder at …", "… is a file, not a folder",
// "This folder can't be read", "This folder can't be written to").
export const checkFolder = (path: string, need: FolderNeed) => service<string>('path.checkFolder', { path, need });

// Only the window has a native frame to theme; the browser mode has none, so nothing is asked there.
export const setWindowTheme = async (dark: boolean) =>
  bridge().mode === 'window' ? commands.set_window_theme({ dark }) : null;

export const onHostEvent = (event: string, listener: (payload: unknown) => void) => bridge().listen(event, listener);

// PUTs of files from disk by the host, streamed (the page never holds the file). Progress arrives as
// `http-upload-progress` events, reported only while bytes move; `cancelUpload` stops one by the id
// the page gave it, even before its start has reached the host.
export interface HostUploadProgress {
  uploadId: string;
  sent: number;
  total: number;
}
export type HostUploadOutcome =
  | { kind: 'status'; status: number }
  | { kind: 'network-error'; message: string }
  | { kind: 'aborted' };
export interface HostUploadRequest {
  uploadId: string;
  path: string;
  size?: number; // the byte count announced to the storage: a file of another size is not sent
  url: string;
  headers: [string, string][];
}
export interface HostUploads {
  // The byte count an upload of the file would send; fails for what cannot be sent (not a regular file, too large).
  size(path: string): Promise<number>;
  upload(request: HostUploadRequest): Promise<HostUploadOutcome>;
  cancel(uploadId: string): Promise<unknown>;
  onProgress(listener: (progress: HostUploadProgress) => void): () => void;
}

export const hostUploads: HostUploads = {
  size: (path) => service<number>('http.uploadSize', { path }),
  upload: (request) => service<HostUploadOutcome>('http.upload', { ...request }),
  cancel: (uploadId) => service<null>('http.cancelUpload', { uploadId }),
  onProgress: (listener) => bridge().listen('http-upload-progress', (p) => listener(p as HostUploadProgress)),
};
