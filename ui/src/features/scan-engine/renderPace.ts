// Paces the screens' re-renders while the engine works. The engine changes its snapshot many times
// per sheet (the read, the filing, every upload stage and progress step, each refresh); rendering
// the console for each one kept the web view's main thread busy enough to slow the scan loop itself,
// whose bridge answers wait for that thread. A change is shown at once when the screens have been
// quiet for `gapMs`, else together with the changes that follow it, `gapMs` after the last render:
// a click answers at once, a busy batch renders at most once per gap. The snapshot itself is never
// delayed: a screen rendering for another reason reads the newest one.
import type { Clock, TimerHandle } from './deps';

export const RENDER_GAP_MS = 100;

export function pacedSubscribe(
  subscribe: (listener: () => void) => () => void,
  clock: Pick<Clock, 'now' | 'setTimeout' | 'clearTimeout'>,
  gapMs = RENDER_GAP_MS,
): (listener: () => void) => () => void {
  const listeners = new Set<() => void>();
  let lastNotified = -Infinity;
  let timer: TimerHandle | null = null;
  let unsubscribe: (() => void) | null = null;

  const notify = () => {
    timer = null;
    lastNotified = clock.now();
    for (const l of [...listeners]) l();
  };
  const changed = () => {
    if (timer !== null) return; // already due
    const wait = lastNotified + gapMs - clock.now();
    if (wait <= 0) notify();
    else timer = clock.setTimeout(notify, wait);
  };

  return (listener) => {
    listeners.add(listener);
    unsubscribe ??= subscribe(changed);
    return () => {
      listeners.delete(listener);
      if (listeners.size > 0) return;
      unsubscribe?.();
      unsubscribe = null;
      if (timer !== null) clock.clearTimeout(timer);
      timer = null;
    };
  };
}
