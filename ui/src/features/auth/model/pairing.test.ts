import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { ApiError, NetworkError } from '@/lib/api/client';
import { PAIRING_POLL_MS, PairingFlow, type PairingDeps, type PairingState } from './pairing';

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

function flow(overrides: Partial<PairingDeps> = {}) {
  const states: PairingState['kind'][] = [];
  const deps: PairingDeps = {
    waitForCaptcha: async () => 'tok',
    resetCaptcha: vi.fn(),
    create: async () => ({ uuid: 'p1', code: 'AB12CD34' }),
    poll: vi.fn(async () => ({ status: 202, data: { status: 'pending' } })),
    onConfirmed: vi.fn(),
    ...overrides,
  };
  const f = new PairingFlow(deps);
  f.subscribe((s) => states.push(s.kind));
  return { f, deps, states };
}

describe('pairing sign-in', () => {
  test('pending polls every 2500 ms until status 200 with a user confirms it', async () => {
    const answers = [
      { status: 202, data: { status: 'pending' } },
      { status: 200, data: null }, // a body without a user: still pending
      { status: 200, data: { username: 'demo' } },
    ];
    const { f, deps, states } = flow({ poll: vi.fn(async () => answers.shift()!) });
    await f.start();
    expect(f.state).toEqual({ kind: 'pending', uuid: 'p1', code: 'AB12CD34' });
    expect(deps.resetCaptcha).toHaveBeenCalledOnce();
    await vi.advanceTimersByTimeAsync(PAIRING_POLL_MS - 1);
    expect(deps.poll).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1 + 2 * PAIRING_POLL_MS);
    expect(deps.poll).toHaveBeenCalledTimes(3);
    expect(states).toEqual(['creating', 'pending', 'confirmed']);
    expect(deps.onConfirmed).toHaveBeenCalledWith({ username: 'demo' });
  });

  test('an error status expires it; a lost connection keeps polling', async () => {
    const answers: (() => never | { status: number; data: unknown })[] = [
      () => {
        throw new NetworkError('offline');
      },
      () => {
        throw new ApiError(410, 'Pairing code expired.', null);
      },
    ];
    const { f, states } = flow({ poll: vi.fn(async () => answers.shift()!()) });
    await f.start();
    await vi.advanceTimersByTimeAsync(2 * PAIRING_POLL_MS);
    expect(states).toEqual(['creating', 'pending', 'expired']);
  });

  test.each([
    ['no captcha answer', { waitForCaptcha: async () => null }],
    ['a refusal', { create: async () => Promise.reject(new ApiError(400, 'Captcha verification failed.', null)) }],
    ['no data', { create: async () => null }],
  ])('%s gives expired', async (_name, overrides) => {
    const { f } = flow(overrides as Partial<PairingDeps>);
    await f.start();
    expect(f.state.kind).toBe('expired');
  });

  test('a pairing request that never reached the server says so instead of "expired"', async () => {
    const { f, deps, states } = flow({ create: async () => Promise.reject(new NetworkError('timed out')) });
    await f.start();
    expect(states).toEqual(['creating', 'unreachable']);
    expect(deps.resetCaptcha).toHaveBeenCalledOnce();
    await vi.advanceTimersByTimeAsync(2 * PAIRING_POLL_MS);
    expect(deps.poll).not.toHaveBeenCalled();
  });

  test('"Generate new code" asks for a new captcha answer and stops the old polling', async () => {
    const waitForCaptcha = vi.fn(async () => 'tok');
    let n = 0;
    const { f, deps } = flow({ waitForCaptcha, create: async () => ({ uuid: `p${++n}`, code: `C${n}` }) });
    await f.start();
    await f.start();
    expect(waitForCaptcha).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(PAIRING_POLL_MS);
    expect(deps.poll).toHaveBeenCalledTimes(1);
    expect(deps.poll).toHaveBeenCalledWith('p2');
  });
});
