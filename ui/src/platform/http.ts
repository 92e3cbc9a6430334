// HTTP through the host's client (http.send with the whole body, or http.read until done): the only way the UI
// reaches the institution's server, so that cookies and headers are the app's, not the web view's.
import { bridge } from './host';

export interface HttpRequest {
  method: string;
  url: string;
  headers: [string, string][];
  body: Uint8Array | null;
  timeoutMs?: number;
}

export interface HttpResponse {
  status: number;
  url: string;
  headers: [string, string][];
  body: Uint8Array;
}

export type HttpSend = (request: HttpRequest) => Promise<HttpResponse>;

export function toBase64(bytes: Uint8Array): string {
  let text = '';
  const step = 0x8000;
  for (let i = 0; i < bytes.length; i += step) text += String.fromCharCode(...bytes.subarray(i, i + step));
  return btoa(text);
}

export function fromBase64(text: string): Uint8Array {
  const raw = atob(text);
  const out = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; i++) out[i] = raw.charCodeAt(i);
  return out;
}

export const hostHttp: HttpSend = async (request) => {
  const b = bridge();
  // `wholeBody`: the host reads the answer to its end and sends it with the head, in one call
  // (http.read stays for a host that answers without it).
  const head = await b.call<{ requestId: number | string; status: number; url: string; headers: [string, string][]; body?: string }>(
    'service',
    'http.send',
    {
      method: request.method,
      url: request.url,
      headers: request.headers,
      body: request.body ? toBase64(request.body) : null,
      ...(request.timeoutMs ? { timeoutMs: request.timeoutMs } : {}),
      wholeBody: true,
    },
  );
  if (typeof head.body === 'string') return { status: head.status, url: head.url, headers: head.headers, body: fromBase64(head.body) };
  const chunks: Uint8Array[] = [];
  try {
    for (;;) {
      const piece = await b.call<{ chunk: string; done: boolean }>('service', 'http.read', { requestId: head.requestId });
      if (piece.chunk) chunks.push(fromBase64(piece.chunk));
      if (piece.done) break;
    }
  } catch (error) {
    b.call('service', 'http.cancel', { requestId: head.requestId }).catch(() => {});
    throw error;
  }
  const size = chunks.reduce((n, c) => n + c.length, 0);
  const body = new Uint8Array(size);
  let at = 0;
  for (const c of chunks) {
    body.set(c, at);
    at += c.length;
  }
  return { status: head.status, url: head.url, headers: head.headers, body };
};
