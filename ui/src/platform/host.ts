// The bridge the app uses: chosen once from the page's surroundings, replaceable in tests.
import { Bridge, type BridgeLink } from './bridge';
import { browserLink, hasWindowTransport, takeBridgeToken, windowLink } from './links';

let current: Bridge | null = null;

function detect(): Bridge {
  if (hasWindowTransport()) return new Bridge(windowLink());
  const token = takeBridgeToken();
  if (token) return new Bridge(browserLink(token));
  // Opened without a host (for example a plain dev server): every call fails with a clear reason.
  return new Bridge({
    mode: 'memory',
    start() {},
    async send(_text, call) {
      throw new Error(`no host: open the address printed by "lumora serve" (call ${call.name})`);
    },
  });
}

export function bridge(): Bridge {
  current ??= detect();
  return current;
}

// Replaces the detected bridge with one over `link` (the unit tests' fake hosts use it).
export function installBridgeLink(link: BridgeLink): Bridge {
  current = new Bridge(link);
  return current;
}

export const isBrowserMode = () => bridge().mode !== 'window';

// True when the page found no host to talk to: opened without the token that `lumora serve`
// printed (a second tab, a bookmark) or outside the program.
export const hostMissing = () => bridge().mode === 'memory';
