import { afterEach, describe, expect, test, vi } from 'vitest';
import type { BridgeLink } from './bridge';
import { installBridgeLink } from './host';
import { setWindowTheme } from './services';

function recordingLink(mode: BridgeLink['mode']) {
  const sent: string[] = [];
  let deliver: (m: unknown) => void = () => {};
  const link: BridgeLink = {
    mode,
    start: (d) => void (deliver = d),
    send: async (_text, call) => {
      sent.push(call.name);
      deliver({ id: call.id, ok: null });
    },
  };
  return { link, sent };
}

afterEach(() => vi.restoreAllMocks());

describe('window theme', () => {
  test.each([
    ['window', ['set_window_theme']],
    ['browser', []],
    ['memory', []],
  ] as const)('in %s mode asks the host %j', async (mode, asked) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { link, sent } = recordingLink(mode);
    installBridgeLink(link);
    await expect(setWindowTheme(true)).resolves.toBeNull();
    expect(sent).toEqual(asked);
    expect(error).not.toHaveBeenCalled();
  });
});
