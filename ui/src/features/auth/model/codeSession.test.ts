import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { CODE_SESSION_LIFE_MS, CodeSession, dropNotice, type DropReason } from './codeSession';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

function session() {
  const drops: DropReason[] = [];
  return { s: new CodeSession((r) => drops.push(r)), drops };
}

describe('one-time-code session', () => {
  test('two wrong codes leave it open; the third drops it with the attempts notice', () => {
    const { s, drops } = session();
    s.start('u1');
    expect([s.failed(), s.failed()]).toEqual(['retry', 'retry']);
    expect(s.active).toBe(true);
    expect(s.failed()).toBe('dropped');
    expect(s.active).toBe(false);
    expect(drops.map(dropNotice)).toEqual(['Too many failed OTP attempts. Please try again.']);
    // The fourth try needs a new code: nothing is counted against a dropped session.
    expect(s.failed()).toBe('dropped');
    expect(drops).toHaveLength(1);
  });

  test('expires 300000 ms after it started, not a millisecond before', () => {
    const { s, drops } = session();
    s.start('u1');
    vi.advanceTimersByTime(CODE_SESSION_LIFE_MS - 1);
    expect(s.active).toBe(true);
    vi.advanceTimersByTime(1);
    expect(s.active).toBe(false);
    expect(drops.map(dropNotice)).toEqual(['OTP session expired. Please try again.']);
  });

  test('a new code restarts the clock and the attempts; success stops the clock', () => {
    const { s, drops } = session();
    s.start('u1');
    s.failed();
    s.failed();
    vi.advanceTimersByTime(200000);
    s.start('u2');
    expect(s.failedAttempts).toBe(0);
    vi.advanceTimersByTime(200000);
    expect(s.uuid).toBe('u2');
    s.succeeded();
    vi.advanceTimersByTime(CODE_SESSION_LIFE_MS);
    expect(drops).toEqual([]);
  });
});
