import { describe, expect, test } from 'vitest';
import { pacedSubscribe } from './renderPace';

// A clock whose timers run when the test moves it.
function fakeClock() {
  let now = 1000;
  const timers = new Map<number, { at: number; fn: () => void }>();
  let next = 1;
  return {
    now: () => now,
    setTimeout: (fn: () => void, ms: number) => (timers.set(next, { at: now + ms, fn }), next++),
    clearTimeout: (h: unknown) => void timers.delete(h as number),
    advance(ms: number) {
      now += ms;
      for (const [id, t] of [...timers].sort((a, b) => a[1].at - b[1].at)) {
        if (t.at <= now && timers.delete(id)) t.fn();
      }
    },
    pending: () => timers.size,
  };
}

function store() {
  const listeners = new Set<() => void>();
  return {
    subscribe: (l: () => void) => (listeners.add(l), () => void listeners.delete(l)),
    change: () => listeners.forEach((l) => l()),
    size: () => listeners.size,
  };
}

describe('paced re-renders', () => {
  test('a change after a quiet gap renders at once; a burst renders once more at the end of the gap', () => {
    const clock = fakeClock();
    const s = store();
    const seen: number[] = [];
    pacedSubscribe(s.subscribe, clock, 100)(() => seen.push(clock.now()));
    s.change(); // quiet before: at once
    expect(seen).toEqual([1000]);
    clock.advance(10);
    s.change();
    clock.advance(10);
    s.change();
    s.change();
    expect(seen).toEqual([1000]);
    clock.advance(80); // 100 ms after the first render: the burst shows together
    expect(seen).toEqual([1000, 1100]);
    clock.advance(500);
    expect(seen).toEqual([1000, 1100]); // nothing new, nothing rendered
    s.change();
    expect(seen).toEqual([1000, 1100, 1600]);
  });

  test('one subscription to the engine for every screen; the last one leaving ends it and its timer', () => {
    const clock = fakeClock();
    const s = store();
    const paced = pacedSubscribe(s.subscribe, clock, 100);
    let a = 0;
    let b = 0;
    const stopA = paced(() => a++);
    const stopB = paced(() => b++);
    expect(s.size()).toBe(1);
    s.change();
    s.change();
    expect([a, b]).toEqual([1, 1]);
    stopA();
    clock.advance(100);
    expect([a, b]).toEqual([1, 2]);
    s.change();
    stopB();
    expect(s.size()).toBe(0);
    expect(clock.pending()).toBe(0);
  });
});
