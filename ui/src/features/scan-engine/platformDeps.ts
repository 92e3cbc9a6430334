// The engine's dependencies in the running app: the host through the bridge, the institution
// server through the app's client, the real clock and the web view's online state.
import { commands } from '@/platform/commands';
import { homeDir, onHostEvent, store } from '@/platform/services';
import { fetchBlankPage, fetchUploadedCount } from './api';
import { consoleLog, systemClock, type EngineDeps, type EngineHost, type Network } from './deps';

export const bridgeHost: EngineHost = {
  commands,
  listen: (event, listener) => onHostEvent(event, listener),
  homeDir,
  store: { load: store.load, set: store.set, save: store.save },
};

export const browserNetwork: Network = {
  online: () => (typeof navigator === 'undefined' ? true : navigator.onLine),
  subscribe: (listener) => {
    window.addEventListener('online', listener);
    window.addEventListener('offline', listener);
    return () => {
      window.removeEventListener('online', listener);
      window.removeEventListener('offline', listener);
    };
  },
};

export function platformDeps(overrides: Partial<EngineDeps> = {}): EngineDeps {
  return {
    host: bridgeHost,
    server: { uploadedCount: fetchUploadedCount, blankPage: fetchBlankPage },
    clock: systemClock,
    network: browserNetwork,
    log: consoleLog,
    ...overrides,
  };
}
