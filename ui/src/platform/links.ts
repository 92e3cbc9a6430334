// The two transports of docs/bridge.md.
import type { BridgeLink } from './bridge';
import type { CallMessage } from './messages';

interface WindowBridge {
  __lumoraBridge?: { receive(message: unknown): void };
}

const win = () => window as unknown as Window & WindowBridge;

// The window serves the app under its own scheme, lumora://app/.
export function hasWindowTransport(): boolean {
  return typeof window !== 'undefined' && window.location.protocol === 'lumora:';
}

// Window (WebKitGTK): the page posts each call to its own window; the host's relay, which runs in
// a script world of its own in the top frame only, hands it to the script-message channel (the page
// never sees the channel, and no frame's message is taken). Answers and events arrive as the
// argument of window.__lumoraBridge.receive.
export function windowLink(): BridgeLink {
  return {
    mode: 'window',
    start(deliver) {
      win().__lumoraBridge = { receive: deliver };
    },
    async send(text) {
      window.postMessage({ lumoraBridgeCall: text }, '/');
    },
  };
}

export const TOKEN_KEY = 'lumora.bridgeToken';

// Takes the token from the first load's address (and removes it from the address bar), or from
// sessionStorage on later loads of the same tab.
export function takeBridgeToken(): string | null {
  const url = new URL(window.location.href);
  const fromUrl = url.searchParams.get('token');
  if (fromUrl) {
    sessionStorage.setItem(TOKEN_KEY, fromUrl);
    url.searchParams.delete('token');
    window.history.replaceState(window.history.state, '', url.pathname + url.search + url.hash);
    return fromUrl;
  }
  return sessionStorage.getItem(TOKEN_KEY);
}

// What the browser link needs from the page, injected for tests.
export interface BrowserNet {
  fetch: typeof fetch;
  // Runs `flush` once the current task (and its microtasks) has ended.
  afterTask(flush: () => void): void;
}

// A task of its own through a message port: unlike a timer it is never clamped or throttled.
function afterTaskByPort(): (flush: () => void) => void {
  if (typeof MessageChannel === 'undefined') return (flush) => void setTimeout(flush, 0);
  const channel = new MessageChannel();
  let next: (() => void) | null = null;
  channel.port1.onmessage = () => {
    const flush = next;
    next = null;
    flush?.();
  };
  return (flush) => {
    next = flush;
    channel.port2.postMessage(null);
  };
}

const defaultNet = (): BrowserNet => ({ fetch: (...args) => fetch(...args), afterTask: afterTaskByPort() });

// A call whose text is larger than this travels alone (a file's bytes in Base64, a blank page).
export const LONE_CALL_BYTES = 256 * 1024;
// As the host takes at most in one call list.
export const MAX_CALLS_AT_ONCE = 64;

type Outgoing = { text: string; call: CallMessage; sent: () => void; failed: (reason: Error) => void };

// Browser (`lumora serve`): each request costs the page far more than the call's own work, so the
// calls made in one task go out together. One alone is a POST /__bridge/call answered in its body;
// several are one POST /__bridge/calls whose body streams each answer as a line as soon as it is
// ready. Events come as an event stream.
export function browserLink(token: string, net: BrowserNet = defaultNet()): BridgeLink {
  let deliverTo: (message: unknown) => void = () => {};
  let queue: Outgoing[] = [];
  const headers = { 'Content-Type': 'application/json', 'X-Lumora-Token': token };

  async function sendOne(item: Outgoing) {
    try {
      const response = await net.fetch('/__bridge/call', { method: 'POST', headers, body: item.text });
      if (response.status !== 200) throw new Error(`bridge call ${item.call.name} refused with status ${response.status}`);
      deliverTo(await response.text());
      item.sent();
    } catch (error) {
      item.failed(error instanceof Error ? error : new Error(String(error)));
    }
  }

  async function sendList(items: Outgoing[]) {
    const waiting = new Map(items.map((item) => [item.call.id, item]));
    const answered = (line: string) => {
      if (!line) return;
      let message: unknown;
      try {
        message = JSON.parse(line);
      } catch {
        return;
      }
      deliverTo(message);
      const id = (message as { id?: unknown } | null)?.id;
      const item = typeof id === 'number' ? waiting.get(id) : undefined;
      if (item) {
        waiting.delete(id as number);
        item.sent();
      }
    };
    try {
      const response = await net.fetch('/__bridge/calls', { method: 'POST', headers, body: `[${items.map((i) => i.text).join(',')}]` });
      const names = items.map((i) => i.call.name).join(', ');
      if (response.status !== 200 || !response.body) throw new Error(`bridge calls ${names} refused with status ${response.status}`);
      const reader = response.body.getReader();
      const decoder = new TextDecoder();
      let rest = '';
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        rest += decoder.decode(value, { stream: true });
        const lines = rest.split('\n');
        rest = lines.pop() ?? '';
        for (const line of lines) answered(line);
      }
      answered(rest + decoder.decode());
      if (waiting.size > 0) throw new Error('the host ended the answers early');
    } catch (error) {
      const reason = error instanceof Error ? error : new Error(String(error));
      for (const item of waiting.values()) item.failed(reason);
    }
  }

  function flush() {
    const items = queue;
    queue = [];
    const together: Outgoing[] = [];
    for (const item of items) {
      if (item.text.length > LONE_CALL_BYTES) void sendOne(item);
      else together.push(item);
    }
    for (let at = 0; at < together.length; at += MAX_CALLS_AT_ONCE) {
      const list = together.slice(at, at + MAX_CALLS_AT_ONCE);
      void (list.length === 1 ? sendOne(list[0]) : sendList(list));
    }
  }

  return {
    mode: 'browser',
    start(deliver) {
      deliverTo = deliver;
      const events = new EventSource(`/__bridge/events?token=${encodeURIComponent(token)}`);
      events.onmessage = (e) => deliver(e.data);
    },
    send(text: string, call: CallMessage) {
      return new Promise<void>((sent, failed) => {
        if (queue.length === 0) net.afterTask(flush);
        queue.push({ text, call, sent, failed });
      });
    },
  };
}
