// @vitest-environment jsdom
import { afterEach, describe, expect, test, vi } from 'vitest';
import { Bridge, BridgeError, hostErrorKind, type BridgeLink } from './bridge';
import { takeBridgeToken, TOKEN_KEY } from './links';
import { externalAddressOf } from './linkClicks';

// A link that keeps what was sent; the test plays the host by delivering answers and events.
function fakeLink() {
  const sent: { id: number; kind: string; name: string; args: unknown }[] = [];
  let deliver: (m: unknown) => void = () => {};
  const link: BridgeLink = {
    mode: 'window',
    start: (d) => void (deliver = d),
    send: async (text) => void sent.push(JSON.parse(text)),
  };
  return { link, sent, host: (m: unknown) => deliver(m) };
}

describe('bridge', () => {
  test('answers settle their own call, in any order, as text or object', async () => {
    const { link, sent, host } = fakeLink();
    const bridge = new Bridge(link);
    const a = bridge.call('service', 'app.info');
    const b = bridge.call('command', 'set_window_theme', { dark: true });
    await Promise.resolve();
    expect(sent.map((c) => [c.id, c.kind, c.name])).toEqual([
      [1, 'service', 'app.info'],
      [2, 'command', 'set_window_theme'],
    ]);
    host(JSON.stringify({ id: 2, error: 'failed to set theme: no window' }));
    host({ id: 1, ok: { name: 'Lumora Desktop' } });
    await expect(a).resolves.toEqual({ name: 'Lumora Desktop' });
    await expect(b).rejects.toEqual(new BridgeError('failed to set theme: no window'));
    expect(bridge.inFlight).toBe(0);
  });

  test("an error's kind and marks travel beside its text; unknown kinds and bad details are dropped", async () => {
    const { link, host } = fakeLink();
    const bridge = new Bridge(link);
    const calls = [1, 2, 3, 4].map(() => bridge.call('command', 'scan_align').then(() => null, (e: unknown) => e as BridgeError));
    host({ id: 1, error: "could not locate fiducial 'bl' (2 of 4 found)", errorKind: 'alignment_failed', errorDetail: { found: 2, total: 4 } });
    host({ id: 2, error: 'item already exists: a', errorKind: 'item_taken', errorDetail: { found: 2, total: 4 } });
    host({ id: 3, error: 'from a newer host', errorKind: 'kind_of_tomorrow' });
    host({ id: 4, error: 'marks miscounted', errorKind: 'alignment_failed', errorDetail: { found: '2', total: 4 } });
    const [aligned, taken, unknown, miscounted] = (await Promise.all(calls)) as BridgeError[];
    expect([aligned.message, aligned.kind, aligned.marks]).toEqual(["could not locate fiducial 'bl' (2 of 4 found)", 'alignment_failed', { found: 2, total: 4 }]);
    expect([taken.kind, taken.marks]).toEqual(['item_taken', undefined]);
    expect([unknown.message, unknown.kind]).toEqual(['from a newer host', undefined]);
    expect([miscounted.kind, miscounted.marks]).toEqual(['alignment_failed', undefined]);
    expect(hostErrorKind(taken)).toBe('item_taken');
    expect(hostErrorKind(new Error('item already exists: a'))).toBeUndefined();
  });

  test('malformed messages, unknown ids and repeated answers change nothing', async () => {
    const { link, host } = fakeLink();
    const bridge = new Bridge(link);
    const call = bridge.call('service', 'os.info');
    for (const junk of ['not json', '{"id":"1","ok":1}', { id: 99, ok: 1 }, { id: 1 }, null, 42]) host(junk);
    expect(bridge.inFlight).toBe(1);
    host({ id: 1, ok: 'first' });
    host({ id: 1, ok: 'second' });
    await expect(call).resolves.toBe('first');
  });

  test('events reach their listeners until they stop listening', () => {
    const { link, host } = fakeLink();
    const bridge = new Bridge(link);
    const seen: unknown[] = [];
    const stop = bridge.listen('updater-progress', (p) => seen.push(p));
    host({ event: 'updater-progress', payload: { downloaded: 5, total: 10 } });
    host({ event: 'scan-folders-changed', payload: { input: true, output: false } });
    stop();
    host({ event: 'updater-progress', payload: { downloaded: 10, total: 10 } });
    expect(seen).toEqual([{ downloaded: 5, total: 10 }]);
  });

  test('arguments that are not JSON are refused before sending; a failed send rejects its call', async () => {
    const { link, sent } = fakeLink();
    const bridge = new Bridge(link);
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    await expect(bridge.call('service', 'store.set', cyclic)).rejects.toBeInstanceOf(BridgeError);
    expect(sent).toEqual([]);
    const failing = new Bridge({ ...link, send: async () => Promise.reject(new Error('bridge call refused with status 401')) });
    await expect(failing.call('service', 'app.info')).rejects.toThrow('status 401');
    expect(failing.inFlight).toBe(0);
  });
});

describe('browser token', () => {
  afterEach(() => sessionStorage.clear());

  test('taken from the first address, removed from the address bar, kept for reloads', () => {
    window.history.replaceState(null, '', '/login?token=abc123&x=1');
    expect(takeBridgeToken()).toBe('abc123');
    expect(window.location.search).toBe('?x=1');
    expect(sessionStorage.getItem(TOKEN_KEY)).toBe('abc123');
    window.history.replaceState(null, '', '/home');
    expect(takeBridgeToken()).toBe('abc123');
  });
});

describe('link clicks', () => {
  const click = (html: string, init: MouseEventInit = {}) => {
    document.body.innerHTML = html;
    const a = document.querySelector('a')!;
    let seen: string | null = null;
    const handler = (e: MouseEvent) => void (seen = externalAddressOf(e));
    document.addEventListener('click', handler, true);
    a.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, button: 0, ...init }));
    document.removeEventListener('click', handler, true);
    document.head.querySelector('base')?.remove();
    return seen;
  };

  test.each([
    ['target _blank, plain click', '<a href="https://example.org/x" target="_blank">x</a>', {}, 'https://example.org/x'],
    ['target _blank with Alt', '<a href="https://example.org/x" target="_blank">x</a>', { altKey: true }, null],
    ['target _blank with Meta', '<a href="https://example.org/x" target="_blank">x</a>', { metaKey: true }, null],
    ['no target, plain click', '<a href="https://example.org/x">x</a>', {}, null],
    ['no target with Ctrl', '<a href="https://example.org/x">x</a>', { ctrlKey: true }, 'https://example.org/x'],
    ['no target with Shift', '<a href="mailto:cell@example.org">x</a>', { shiftKey: true }, 'mailto:cell@example.org'],
    ['tel link in a new window', '<a href="tel:+911234" target="_blank">x</a>', {}, 'tel:+911234'],
    ['other scheme', '<a href="file:///etc/passwd" target="_blank">x</a>', {}, null],
    ['click inside the link', '<a href="https://example.org/y" target="_blank"><span>y</span></a>', {}, 'https://example.org/y'],
  ])('%s', (_name, html, init, expected) => {
    expect(click(html, init)).toBe(expected);
  });

  test("the document's base target counts when the link has none", () => {
    const base = document.createElement('base');
    base.target = '_blank';
    document.head.appendChild(base);
    expect(click('<a href="https://example.org/z">z</a>')).toBe('https://example.org/z');
  });
});

vi.mock('./services', () => ({ openLink: vi.fn() }));
