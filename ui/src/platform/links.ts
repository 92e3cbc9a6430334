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

// Browser (`lumora serve`): POST /__bridge/call answers in its body; events come as an event stream.
export function browserLink(token: string): BridgeLink {
  let deliverTo: (message: unknown) => void = () => {};
  return {
    mode: 'browser',
    start(deliver) {
      deliverTo = deliver;
      const events = new EventSource(`/__bridge/events?token=${encodeURIComponent(token)}`);
      events.onmessage = (e) => deliver(e.data);
    },
    async send(text: string, call: CallMessage) {
      const response = await fetch('/__bridge/call', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Lumora-Token': token },
        body: text,
      });
      if (response.status !== 200) throw new Error(`bridge call ${call.name} refused with status ${response.status}`);
      deliverTo(await response.text());
    },
  };
}
