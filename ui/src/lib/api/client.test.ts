import { describe, expect, test } from 'vitest';
import { ApiClient, ApiError, NetworkError, OFFLINE_NOTICE, REQUEST_TIMEOUT_MS, userAgentText, type CookieJar } from './client';
import type { HttpRequest, HttpResponse } from '@/platform/http';
import { recordingNotices } from '@/testing/recordingNotices';

const json = (status: number, body: unknown, headers: [string, string][] = []): HttpResponse => ({
  status,
  url: '',
  headers: [['content-type', 'application/json'], ...headers],
  body: new TextEncoder().encode(JSON.stringify(body)),
});

function setup(respond: (req: HttpRequest) => HttpResponse | Promise<HttpResponse>, cookie: string | null = null) {
  const sent: HttpRequest[] = [];
  const saved: string[] = [];
  const jar: CookieJar = {
    get: () => cookie,
    set: async (c) => {
      cookie = c;
      saved.push(c);
    },
  };
  const rec = recordingNotices();
  const client = new ApiClient({
    baseUrl: 'http://localhost:8787',
    send: async (req) => {
      sent.push(req);
      return respond(req);
    },
    cookies: jar,
    userAgent: 'Lumora Desktop/0.1.9 (linux 12; x86_64)',
    notices: rec.notices,
  });
  return { client, sent, saved, ...rec };
}

describe('session cookie and headers', () => {
  test('the part of set-cookie before ";" is kept, saved and sent on the next request', async () => {
    const { client, sent, saved } = setup((req) =>
      req.url.endsWith('/verify_otp/')
        ? json(200, { data: { username: 'demo' } }, [['Set-Cookie', 'sessionid=abc123; Path=/; HttpOnly']])
        : json(200, { data: null }),
    );
    await client.request({ method: 'POST', path: '/v1/core/auth/verify_otp/', body: { otp_code: '1' } });
    await client.request({ method: 'GET', path: '/v1/core/auth/' });
    expect(saved).toEqual(['sessionid=abc123']);
    const headers = new Map(sent[1].headers);
    expect(headers.get('Cookie')).toBe('sessionid=abc123');
    expect(headers.get('Referer')).toBe('http://localhost:8787/');
    expect(headers.get('User-Agent')).toBe('Lumora Desktop/0.1.9 (linux 12; x86_64)');
    expect(sent[0].url).toBe('http://localhost:8787/v1/core/auth/verify_otp/');
    expect(new TextDecoder().decode(sent[0].body!)).toBe('{"otp_code":"1"}');
  });

  test('no cookie header before the server gave one; query parameters are encoded', async () => {
    const { client, sent } = setup(() => json(200, { data: { rows: [] } }));
    const answer = await client.request<{ rows: unknown[] }>({ method: 'POST', path: '/v1/x/list/', query: { page: 2, label: 'a b' } });
    expect(answer.data.rows).toEqual([]);
    expect(new Map(sent[0].headers).has('Cookie')).toBe(false);
    expect(sent[0].url).toBe('http://localhost:8787/v1/x/list/?page=2&label=a+b');
  });

  test('the User-Agent form', () => {
    expect(userAgentText({ name: 'Lumora Desktop', version: '0.1.9' }, { platform: 'linux', version: '12', arch: 'x86_64' })).toBe(
      'Lumora Desktop/0.1.9 (linux 12; x86_64)',
    );
  });
});

describe('notices by status', () => {
  test.each([
    [500, { error: 'db down' }, 'Something went wrong'],
    [409, { error: 'Already exists' }, 'Already exists'],
    [409, {}, 'Request conflict'],
    [401, { error: 'Session ended' }, 'Session ended'],
    [401, {}, 'Unauthorized request'],
    [400, { error: 'Bad email' }, 'Bad email'],
    [400, {}, 'Validation error'],
    [418, {}, 'Validation error'],
    [422, { error: 'Enter a valid name' }, 'Enter a valid name'],
    [451, {}, 'Request blocked'],
    [451, { error: 'Blocked by policy' }, 'Blocked by policy'],
  ])('status %i with %j shows "%s"', async (status, body, text) => {
    const { client, texts } = setup(() => json(status, body));
    await expect(client.request({ method: 'POST', path: '/v1/x/' })).rejects.toBeInstanceOf(ApiError);
    expect(texts()).toEqual([text]);
  });

  test('statuses without a rule, silent calls and reads show nothing; changes show the message', async () => {
    const answers = [json(404, { error: 'x' }), json(500, {}), json(200, { message: 'Read' }), json(200, { message: 'Saved' })];
    const { client, shown } = setup(() => answers.shift()!);
    await expect(client.request({ method: 'GET', path: '/v1/a/' })).rejects.toThrow();
    await expect(client.request({ method: 'PUT', path: '/v1/a/', silent: true })).rejects.toThrow();
    await client.request({ method: 'GET', path: '/v1/a/' });
    await client.request({ method: 'PUT', path: '/v1/a/' });
    expect(shown.map((s) => [s.kind, s.text])).toEqual([['success', 'Saved']]);
  });
});

describe('unreachable server', () => {
  test('one notice at a time: again only after the shown one has closed', async () => {
    const { client, shown } = setup(() => Promise.reject(new Error('failed to connect')));
    for (let i = 0; i < 3; i++) await expect(client.request({ method: 'GET', path: '/v1/a/' })).rejects.toBeInstanceOf(NetworkError);
    expect(shown.map((s) => s.text)).toEqual([OFFLINE_NOTICE]);
    shown[0].close();
    await expect(client.request({ method: 'GET', path: '/v1/a/' })).rejects.toBeInstanceOf(NetworkError);
    expect(shown.map((s) => s.text)).toEqual([OFFLINE_NOTICE, OFFLINE_NOTICE]);
  });

  test('a silent background call shows no notice', async () => {
    const { client, shown } = setup(() => Promise.reject(new Error('timeout')));
    await expect(client.request({ method: 'GET', path: '/v1/a/', silent: true })).rejects.toBeInstanceOf(NetworkError);
    expect(shown).toEqual([]);
  });
});

describe('every request has a time limit', () => {
  test('the caller\'s, else the default; a request the host timed out fails as unreachable', async () => {
    const { client, sent } = setup(() => ({ status: 200, url: '', headers: [], body: new Uint8Array() }));
    await client.request({ method: 'GET', path: '/v1/a/' });
    await client.request({ method: 'GET', path: '/v1/b/', timeoutMs: 10000 });
    expect(sent.map((r) => r.timeoutMs)).toEqual([REQUEST_TIMEOUT_MS, 10000]);

    const stalled = setup(() => Promise.reject(new Error('request failed: Timeout was reached (no complete answer within 10000 ms)')));
    await expect(stalled.client.request({ method: 'GET', path: '/v1/core/auth/', silent: true, timeoutMs: 10000 })).rejects.toThrow(
      new NetworkError('request failed: Timeout was reached (no complete answer within 10000 ms)'),
    );
  });
});
