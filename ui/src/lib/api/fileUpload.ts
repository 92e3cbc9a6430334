// Uploading one file to the institution's storage: the server hands out a presigned storage
// address and a file uuid (POST /v1/core/upload_file/), then the bytes are PUT straight to that
// address, without the session cookie: by the web view for bytes the page holds, by the host for a
// file on disk. The answer is the file's uuid, which later
// requests name (a scanned sheet's copies, a format policy's blank page).
//
// The PUT is watched by a stall timer instead of a fixed time-out: a slow upload that keeps
// moving is never cut, a silent one is aborted once the timer runs out.
import { config } from '@/lib/config';
import { ApiError, api, type ApiClient } from './client';

export const UPLOAD_FILE_PATH = '/v1/core/upload_file/';
export const STALL_MS = 120_000;

export const PUT_STALLED = 'presigned PUT stalled';
export const PUT_FAILED = 'presigned PUT failed';
export const PUT_ABORTED = 'presigned PUT aborted';
export const NO_UPLOAD_ADDRESS = 'upload-file request returned no data';
export const putStatusFailed = (status: number) => `presigned PUT failed with status ${status}`;

// What goes up: bytes the page holds, or a file on this machine that the host sends from disk
// (its size measured by the host, so that the page never holds the file).
export type UploadBody = { bytes: Uint8Array; path?: never; size?: never } | { path: string; size: number; bytes?: never };

export type FileToUpload = UploadBody & {
  fileName: string; // as the server should know it (no folders)
  contentType: string; // "application/pdf", "image/png"
  purpose: string; // "scanned_answer_sheet", "answer_sheet_blank_page"
};

export const bodySize = (body: UploadBody) => (body.bytes ? body.bytes.length : body.size);

export interface UploadFileOptions {
  // Upload progress in whole percent, while the PUT's total is known.
  onProgress?: (percent: number) => void;
  // Silence after which a PUT is aborted; null runs without a stall timer.
  stallMs?: number | null;
  // The failure text when the server gives no storage address.
  noAddressMessage?: string;
  // A storage address handed out earlier for this same file (a PUT that may not have finished):
  // the bytes go to it again, so the file keeps its uuid instead of being stored under a new one.
  address?: UploadAddress;
  // Told the address before the PUT starts, so that the caller can keep it (see `address`).
  onAddress?: (address: UploadAddress) => Promise<void>;
}

// How the bytes travel to the storage address: the web view's XMLHttpRequest for bytes the page
// holds, the host's streamed PUT for a file on disk (hostPut.ts), a fake in tests. The outcome is
// one of: a response status, a network error, an abort.
export type PutOutcome = { kind: 'status'; status: number } | { kind: 'network-error' } | { kind: 'aborted' };

export interface PutEvents {
  onProgress(loaded: number, total: number | null): void;
  onSent(): void; // the body has gone out in full
}

export type PutRequest = UploadBody & {
  url: string;
  headers: [string, string][];
};

export interface PutHandle {
  done: Promise<PutOutcome>;
  abort(): void;
}

export type PutTransport = (request: PutRequest, events: PutEvents) => PutHandle;

export interface Timers {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export interface FileUploadDeps {
  api: Pick<ApiClient, 'request'>;
  put: PutTransport;
  timers: Timers;
  // The institution server's base address (the build's, unless a test names another).
  serverBaseUrl?: string;
}

export const UPLOAD_ADDRESS_REFUSED = 'upload address refused: only https addresses, or the demo server\'s own, are used';

// Where a presigned address may send a file: any https address; plain http only to the server's
// own host and port, which only the demo build (an http server address) has.
export function uploadAddressAllowed(address: string, serverBaseUrl: string): boolean {
  let url: URL;
  let server: URL;
  try {
    url = new URL(address);
    server = new URL(serverBaseUrl);
  } catch {
    return false;
  }
  if (url.protocol === 'https:') return true;
  return url.protocol === 'http:' && server.protocol === 'http:' && url.host === server.host;
}

// The Content-Disposition of an uploaded file: a plain-ASCII quoted name for old readers and the
// exact name percent-encoded as UTF-8 (RFC 6266 / RFC 5987).
export function contentDisposition(fileName: string): string {
  const quoted = fileName
    .normalize('NFKC')
    .replace(/[^\x20-\x7e]/gu, '_')
    .replace(/["\\]/g, '_');
  const encoded = encodeURIComponent(fileName).replace(
    /['()*]/g,
    (c) => `%${c.charCodeAt(0).toString(16).toUpperCase()}`,
  );
  return `inline; filename="${quoted}"; filename*=UTF-8''${encoded}`;
}

// The last component of a path written with "/" or "\" separators.
export function fileNameOf(path: string): string {
  return path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
}

export interface UploadAddress {
  uuid: string;
  presigned_url: string;
}

// Request 1 alone: a storage address and uuid for the file (`noAddress`: the failure text without one).
export async function requestUploadAddress(deps: Pick<FileUploadDeps, 'api' | 'serverBaseUrl'>, file: FileToUpload, noAddress: string = NO_UPLOAD_ADDRESS) {
  let data: Partial<UploadAddress> | null;
  try {
    const answer = await deps.api.request<Partial<UploadAddress> | null>({
      method: 'POST',
      path: UPLOAD_FILE_PATH,
      body: {
        purpose: file.purpose,
        content_length: bodySize(file),
        content_type: file.contentType,
        file_name: file.fileName,
      },
      silent: true,
    });
    data = answer.data;
  } catch (error) {
    // A refusal by the server leaves the upload without an address; an unreachable server
    // keeps its own message.
    if (error instanceof ApiError) throw new Error(noAddress);
    throw error;
  }
  if (!data || typeof data.presigned_url !== 'string' || typeof data.uuid !== 'string') throw new Error(noAddress);
  if (!uploadAddressAllowed(data.presigned_url, deps.serverBaseUrl ?? config.serverBaseUrl)) {
    throw new Error(UPLOAD_ADDRESS_REFUSED);
  }
  return data as UploadAddress;
}

// PUTs the bytes with the stall timer running; resolves when the storage took them.
export async function putWithStallTimer(
  deps: Pick<FileUploadDeps, 'put' | 'timers'>,
  request: PutRequest,
  stallMs: number | null,
  onProgress?: (percent: number) => void,
): Promise<void> {
  let stalled = false;
  let timer: unknown = null;
  let handle: PutHandle | null = null;
  const stop = () => {
    if (timer !== null) deps.timers.clearTimeout(timer);
    timer = null;
  };
  const restart = () => {
    if (stallMs === null) return;
    stop();
    timer = deps.timers.setTimeout(() => {
      timer = null;
      stalled = true;
      handle?.abort();
    }, stallMs);
  };

  handle = deps.put(request, {
    onProgress(loaded, total) {
      restart();
      if (total && total > 0) onProgress?.(Math.round((loaded / total) * 100));
    },
    onSent: restart,
  });
  restart();
  let outcome: PutOutcome;
  try {
    outcome = await handle.done;
  } finally {
    stop();
  }
  if (stalled) throw new Error(PUT_STALLED);
  if (outcome.kind === 'aborted') throw new Error(PUT_ABORTED);
  if (outcome.kind === 'network-error') throw new Error(PUT_FAILED);
  if (outcome.status < 200 || outcome.status > 299) throw new Error(putStatusFailed(outcome.status));
}

// Uploads one file and answers its uuid. Fails with the texts above.
export async function uploadFile(
  file: FileToUpload,
  options: UploadFileOptions = {},
  deps: FileUploadDeps = defaultFileUploadDeps(),
): Promise<string> {
  const address = options.address ?? (await requestUploadAddress(deps, file, options.noAddressMessage ?? NO_UPLOAD_ADDRESS));
  if (!options.address) await options.onAddress?.(address);
  await putWithStallTimer(
    deps,
    {
      ...(file.bytes ? { bytes: file.bytes } : { path: file.path, size: file.size }),
      url: address.presigned_url,
      headers: [
        ['Content-Type', file.contentType],
        ['Content-Disposition', contentDisposition(file.fileName)],
      ],
    },
    options.stallMs === undefined ? STALL_MS : options.stallMs,
    options.onProgress,
  );
  return address.uuid;
}

// The web view's own PUT (no cookies: the storage address carries its signature).
export const xhrPut: PutTransport = (request, events) => {
  if (!request.bytes) {
    return { done: Promise.reject(new Error('the web view cannot send a file from disk')), abort: () => {} };
  }
  const bytes = request.bytes;
  const xhr = new XMLHttpRequest();
  const done = new Promise<PutOutcome>((resolve) => {
    xhr.upload.onprogress = (e) => events.onProgress(e.loaded, e.lengthComputable ? e.total : null);
    xhr.upload.onload = () => events.onSent();
    xhr.onload = () => resolve({ kind: 'status', status: xhr.status });
    xhr.onerror = () => resolve({ kind: 'network-error' });
    xhr.onabort = () => resolve({ kind: 'aborted' });
    xhr.ontimeout = () => resolve({ kind: 'network-error' });
  });
  xhr.open('PUT', request.url);
  xhr.withCredentials = false;
  for (const [name, value] of request.headers) xhr.setRequestHeader(name, value);
  // A view of exactly the file's bytes, whatever buffer they sit in.
  xhr.send(new Blob([bytes as Uint8Array<ArrayBuffer>]));
  return { done, abort: () => xhr.abort() };
};

export function defaultFileUploadDeps(): FileUploadDeps {
  return {
    api: api(),
    put: xhrPut,
    timers: {
      setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
      clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
    },
  };
}
