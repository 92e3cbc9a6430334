import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { Bridge } from './bridge';
import { browserLink, LONE_CALL_BYTES, MAX_CALLS_AT_ONCE, type BrowserNet } from './links';

type Request = { url: string; body: unknown; token: string | null; answer: (status: number, chunks?: string[]) => void; fail: (e: Error) => void };

// The page's network as the test plays it: each request waits until the test answers it, its
// body given in the chunks the test chooses; tasks end when the test says so.
function fakeNet() {
  const requests: Request[] = [];
  let pendingFlush: (() => void) | null = null;
  const net: BrowserNet = {
    fetch: (input, init) =>
      new Promise<Response>((resolve, reject) => {
        const text = String(init?.body);
        requests.push({
          url: String(input),
          body: JSON.parse(text),
          token: new Headers(init?.headers).get('X-Lumora-Token'),
          answer: (status, chunks = []) => {
            const bytes = new TextEncoder();
            const body = new ReadableStream<Uint8Array>({
              start(controller) {
                for (const chunk of chunks) controller.enqueue(bytes.encode(chunk));
                controller.close();
              },
            });
            resolve(new Response(body, { status }));
          },
          fail: reject,
        });
      }),
    afterTask: (flush) => void (pendingFlush = flush),
  };
  const endTask = () => {
    const flush = pendingFlush;
    pendingFlush = null;
    flush?.();
  };
  return { net, requests, endTask };
}

const answer = (id: number, ok: unknown) => JSON.stringify({ id, ok });
const settled = (p: Promise<unknown>) => p.then((v) => ({ ok: v }), (e: Error) => ({ error: e.message }));

describe('browser link', () => {
  beforeEach(() => vi.stubGlobal('EventSource', class { onmessage = null; }));
  afterEach(() => vi.unstubAllGlobals());

  test('calls made in one task go out as one list; each answer settles its call as it arrives, in any order and any chunks', async () => {
    const { net, requests, endTask } = fakeNet();
    const bridge = new Bridge(browserLink('t0ken', net));
    const a = bridge.call('command', 'scan_extract', { pdf: 'a.pdf' });
    const b = bridge.call('service', 'app.info');
    const c = bridge.call('command', 'list_folder_items', { folder: 'queue' });
    expect(requests).toHaveLength(0);
    endTask();
    expect(requests.map((r) => [r.url, r.token])).toEqual([['/__bridge/calls', 't0ken']]);
    expect((requests[0].body as { id: number; name: string }[]).map((m) => [m.id, m.name])).toEqual([
      [1, 'scan_extract'],
      [2, 'app.info'],
      [3, 'list_folder_items'],
    ]);
    // Lines split across chunks, the slow call's answer last.
    const lines = `${answer(2, { name: 'Lumora' })}\n${answer(3, [])}\n${answer(1, { pages: 1 })}\n`;
    requests[0].answer(200, [lines.slice(0, 10), lines.slice(10, 40), lines.slice(40)]);
    await expect(Promise.all([a, b, c])).resolves.toEqual([{ pages: 1 }, { name: 'Lumora' }, []]);

    // A call of a later task goes alone, answered in its body.
    const d = bridge.call('service', 'os.info');
    endTask();
    expect(requests[1].url).toBe('/__bridge/call');
    expect(requests[1].body).toEqual({ id: 4, kind: 'service', name: 'os.info', args: {} });
    requests[1].answer(200, [answer(4, { platform: 'linux' })]);
    await expect(d).resolves.toEqual({ platform: 'linux' });
    expect(bridge.inFlight).toBe(0);
  });

  test('a large call travels alone and a long burst is cut into lists the host takes', async () => {
    const { net, requests, endTask } = fakeNet();
    const bridge = new Bridge(browserLink('t', net));
    const calls = Array.from({ length: MAX_CALLS_AT_ONCE + 3 }, (_, i) => bridge.call('command', 'write_json_field', { i }));
    const big = bridge.call('service', 'http.send', { body: 'x'.repeat(LONE_CALL_BYTES) });
    endTask();
    expect(requests.map((r) => [r.url, Array.isArray(r.body) ? r.body.length : 1])).toEqual([
      ['/__bridge/call', 1],
      ['/__bridge/calls', MAX_CALLS_AT_ONCE],
      ['/__bridge/calls', 3],
    ]);
    requests[0].answer(200, [answer(MAX_CALLS_AT_ONCE + 4, 'sent')]);
    for (const r of requests.slice(1)) r.answer(200, [(r.body as { id: number }[]).map((m) => answer(m.id, m.id)).join('\n')]);
    await expect(big).resolves.toBe('sent');
    await expect(Promise.all(calls)).resolves.toEqual(calls.map((_, i) => i + 1));
  });

  test('a refused list, a failed request and answers cut short reject only the calls left without an answer', async () => {
    const cases: { what: string; settle: (r: Request) => void; expected: unknown[] }[] = [
      {
        what: 'refused',
        settle: (r) => r.answer(401, ['{"error":"missing or wrong token"}']),
        expected: [{ error: 'bridge calls app.info, os.info refused with status 401' }, { error: 'bridge calls app.info, os.info refused with status 401' }],
      },
      { what: 'network', settle: (r) => r.fail(new TypeError('Failed to fetch')), expected: [{ error: 'Failed to fetch' }, { error: 'Failed to fetch' }] },
      {
        what: 'cut short',
        settle: (r) => r.answer(200, [`${answer(2, 'os')}\n{"id":1,"ok`]),
        expected: [{ error: 'the host ended the answers early' }, { ok: 'os' }],
      },
    ];
    for (const c of cases) {
      const { net, requests, endTask } = fakeNet();
      const bridge = new Bridge(browserLink('t', net));
      const calls = [bridge.call('service', 'app.info'), bridge.call('service', 'os.info')].map(settled);
      endTask();
      c.settle(requests[0]);
      expect(await Promise.all(calls), c.what).toEqual(c.expected);
      expect(bridge.inFlight, c.what).toBe(0);
    }
  });
});
