// The institution server's client: relative /v1/ paths against the build's base address, sent
// through the host's HTTP service with the session cookie, Referer and User-Agent; the payload
// comes back under `data`. Requests that change data show the server's `message`; failures show
// the notice of their status, and an unreachable server one notice at a time.
import type { HttpSend } from '@/platform/http';
import type { Notices } from '@/lib/notices';

export interface CookieJar {
  get(): string | null;
  set(cookie: string): Promise<void>;
}

export interface RequestOptions {
  method: 'GET' | 'POST' | 'PUT' | 'PATCH' | 'DELETE';
  path: string; // "/v1/..."
  query?: Record<string, string | number | boolean | undefined>;
  body?: unknown;
  silent?: boolean; // background calls: no notice of any kind
  timeoutMs?: number; // the whole request; REQUEST_TIMEOUT_MS when unset
  headers?: [string, string][]; // sent besides the common ones (an idempotency key)
}

// No request waits for the server forever: one that has no complete answer by then fails as
// unreachable (NetworkError), and its caller's failure rule applies.
export const REQUEST_TIMEOUT_MS = 30000;
// A copy's PDF or a blank page (up to the host's 64 MiB answer bound) may take longer on a slow line.
export const FILE_DOWNLOAD_TIMEOUT_MS = 120000;

export interface ApiAnswer<T> {
  status: number;
  data: T;
  message?: string;
  bytes: Uint8Array;
  headers: [string, string][];
}

export class ApiError extends Error {
  constructor(
    readonly status: number,
    message: string,
    readonly body: unknown,
  ) {
    super(message);
    this.name = 'ApiError';
  }
}

export class NetworkError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'NetworkError';
  }
}

export const OFFLINE_NOTICE = 'Could not reach the server. Check your connection.';

// The error notice of a status, or null when the status has none.
export function errorNoticeFor(status: number, serverError: string | undefined): string | null {
  const text = serverError && serverError.trim() !== '' ? serverError : undefined;
  switch (status) {
    case 500:
      return 'Something went wrong';
    case 409:
      return text ?? 'Request conflict';
    case 401:
      return text ?? 'Unauthorized request';
    case 400:
    case 418:
    case 422:
      return text ?? 'Validation error';
    case 451:
      return text ?? 'Request blocked';
    default:
      return null;
  }
}

export function userAgentText(app: { name: string; version: string }, os: { platform: string; version: string; arch: string }) {
  return `${app.name}/${app.version} (${os.platform} ${os.version}; ${os.arch})`;
}

// The cookie to keep from a set-cookie header: its part before the first ";".
export function cookieFromSetCookie(value: string): string {
  return value.split(';')[0].trim();
}

function parseBody(bytes: Uint8Array): Record<string, unknown> | null {
  if (bytes.length === 0) return null;
  try {
    const value = JSON.parse(new TextDecoder().decode(bytes));
    return typeof value === 'object' && value !== null ? (value as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

export interface ApiClientOptions {
  baseUrl: string;
  send: HttpSend;
  cookies: CookieJar;
  userAgent: string;
  notices: Notices;
}

export class ApiClient {
  private offlineNoticeShowing = false;

  constructor(private readonly options: ApiClientOptions) {}

  get baseUrl() {
    return this.options.baseUrl;
  }

  url(path: string, query?: RequestOptions['query']) {
    const url = new URL(this.options.baseUrl + path);
    for (const [k, v] of Object.entries(query ?? {})) if (v !== undefined) url.searchParams.set(k, String(v));
    return url.toString();
  }

  async request<T = unknown>(opts: RequestOptions): Promise<ApiAnswer<T>> {
    const { notices, cookies } = this.options;
    const headers: [string, string][] = [
      ['Accept', 'application/json'],
      ['User-Agent', this.options.userAgent],
      ['Referer', `${this.options.baseUrl}/`],
    ];
    const cookie = cookies.get();
    if (cookie) headers.push(['Cookie', cookie]);
    headers.push(...(opts.headers ?? []));
    let body: Uint8Array | null = null;
    if (opts.body !== undefined) {
      headers.push(['Content-Type', 'application/json']);
      body = new TextEncoder().encode(JSON.stringify(opts.body));
    }

    let response;
    try {
      response = await this.options.send({
        method: opts.method,
        url: this.url(opts.path, opts.query),
        headers,
        body,
        timeoutMs: opts.timeoutMs ?? REQUEST_TIMEOUT_MS,
      });
    } catch (error) {
      if (!opts.silent) this.showOffline();
      throw new NetworkError(error instanceof Error ? error.message : String(error));
    }

    for (const [name, value] of response.headers) {
      if (name.toLowerCase() === 'set-cookie') await cookies.set(cookieFromSetCookie(value));
    }
    const parsed = parseBody(response.body);
    const message = typeof parsed?.message === 'string' ? parsed.message : undefined;
    if (response.status < 200 || response.status >= 300) {
      const serverError = typeof parsed?.error === 'string' ? parsed.error : undefined;
      const notice = errorNoticeFor(response.status, serverError);
      if (notice && !opts.silent) notices.error(notice);
      throw new ApiError(response.status, serverError ?? notice ?? `Request failed with status ${response.status}`, parsed);
    }
    if (message && opts.method !== 'GET' && !opts.silent) notices.success(message);
    return { status: response.status, data: (parsed?.data ?? null) as T, message, bytes: response.body, headers: response.headers };
  }

  private showOffline() {
    if (this.offlineNoticeShowing) return;
    this.offlineNoticeShowing = true;
    this.options.notices.error(OFFLINE_NOTICE, () => {
      this.offlineNoticeShowing = false;
    });
  }
}

let client: ApiClient | null = null;

export function api(): ApiClient {
  if (!client) throw new Error('the server client is not set up yet');
  return client;
}

export function setApiClient(c: ApiClient | null) {
  client = c;
}
