import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { IDLE_MS, InactivityTimer, type TimerClock } from './inactivityTimer';

const fakeClock: TimerClock = {
  now: () => Date.now(),
  setInterval: (fn, ms) => setInterval(fn, ms),
  clearInterval: (h) => clearInterval(h as ReturnType<typeof setInterval>),
};

describe('inactivity timer', () => {
  let locked: number;
  let timer: InactivityTimer;
  beforeEach(() => {
    vi.useFakeTimers({ now: 1_000_000 });
    locked = 0;
    timer = new InactivityTimer(fakeClock, () => locked++);
  });
  afterEach(() => vi.useRealTimers());

  test('ten idle minutes: the warning counts down from 30, then it locks once and stops', () => {
    timer.arm();
    vi.advanceTimersByTime(IDLE_MS - 30_000 - 250);
    expect(timer.getSnapshot().warning).toBe(false);
    vi.advanceTimersByTime(250);
    expect(timer.getSnapshot()).toEqual({ armed: true, warning: true, secondsLeft: 30 });
    vi.advanceTimersByTime(100); // a fraction of a second counts as a whole one
    expect(timer.getSnapshot().secondsLeft).toBe(30);
    vi.advanceTimersByTime(20_000);
    expect(timer.getSnapshot().secondsLeft).toBe(10);
    vi.advanceTimersByTime(10_000);
    expect(locked).toBe(1);
    expect(timer.getSnapshot()).toEqual({ armed: false, warning: false, secondsLeft: null });
    vi.advanceTimersByTime(IDLE_MS * 2);
    expect(locked).toBe(1);
  });

  test('activity every half second moves the deadline at most once a second', () => {
    timer.arm();
    // Activity at 0.5 s, 1.0 s, 1.5 s, ... for 20 s: counted at 1 s, 2 s, ..., 20 s.
    for (let i = 0; i < 40; i++) {
      vi.advanceTimersByTime(500);
      timer.activity();
    }
    // The last counted activity was at 20 s, so the lock comes 600 s after that, not after 20.5 s.
    vi.advanceTimersByTime(IDLE_MS - 250);
    expect(locked).toBe(0);
    vi.advanceTimersByTime(250);
    expect(locked).toBe(1);
  });

  test('any activity while the warning shows hides it at once, even within a second', () => {
    timer.arm();
    vi.advanceTimersByTime(IDLE_MS - 10_000);
    expect(timer.getSnapshot().warning).toBe(true);
    timer.activity();
    expect(timer.getSnapshot().warning).toBe(false);
    vi.advanceTimersByTime(IDLE_MS - 30_000);
    expect(timer.getSnapshot().warning).toBe(true);
    timer.activity();
    expect(timer.getSnapshot().warning).toBe(false);
    expect(locked).toBe(0);
  });

  test('disarmed (a file being read) it never locks; arming again starts a whole idle time', () => {
    timer.arm();
    vi.advanceTimersByTime(IDLE_MS - 1000);
    timer.disarm();
    vi.advanceTimersByTime(IDLE_MS * 3);
    expect(locked).toBe(0);
    timer.arm();
    vi.advanceTimersByTime(IDLE_MS - 250);
    expect(locked).toBe(0);
    vi.advanceTimersByTime(250);
    expect(locked).toBe(1);
  });

  test('an interval that outlives its arming never locks: disarmed, or armed again later', () => {
    // A clock whose intervals cannot be cleared (as when a page's timers are swapped underneath).
    const sticky: TimerClock = { ...fakeClock, clearInterval: () => {} };
    timer = new InactivityTimer(sticky, () => locked++);
    timer.arm();
    vi.advanceTimersByTime(IDLE_MS - 1000);
    timer.disarm();
    vi.advanceTimersByTime(5000);
    expect(locked).toBe(0);
    timer.arm();
    vi.advanceTimersByTime(IDLE_MS - 250);
    expect(locked).toBe(0);
    vi.advanceTimersByTime(250);
    expect(locked).toBe(1);
    vi.advanceTimersByTime(IDLE_MS);
    expect(locked).toBe(1);
  });

  test('far from the warning it checks every 5 s, and still locks within 5 s after the clock jumped', () => {
    let checks = 0;
    const counting: TimerClock = { ...fakeClock, now: () => (checks++, Date.now()) };
    timer = new InactivityTimer(counting, () => locked++);
    timer.arm();
    checks = 0;
    vi.advanceTimersByTime(60_000);
    expect(checks).toBe(12); // not 240
    // The machine slept (the wall clock moved, the timers did not): the next check sees it.
    vi.setSystemTime(Date.now() + IDLE_MS);
    vi.advanceTimersByTime(5000);
    expect(locked).toBe(1);
  });

  test('activity while disarmed is ignored', () => {
    timer.activity();
    expect(timer.getSnapshot().armed).toBe(false);
  });
});
