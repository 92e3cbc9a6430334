// A pulse stepped from a timer. A CSS animation would have the web view compose a new frame 60
// times a second for as long as the console waits (without a GPU that alone took 6–9 % of a core on
// an idle station). Every opacity write is still a frame of its own (about 3 ms of the web view's
// CPU without a GPU), so a pulse is two writes: a dip of 700 ms every 4.2 s, each write woken by a
// timer of its own (a timer ticking in between would wake the page for nothing). While it pulses
// the element is its own compositing layer (will-change), so a write changes the layer's opacity
// instead of repainting the page around it. A hidden page does not pulse.
import { useEffect, type RefObject } from 'react';

const DIM = '0.45';
const FIRST_DIP_MS = 350;
const DIP_MS = 700;
const BETWEEN_DIPS_MS = 3500;

// Pulses `ref`'s element (or the descendant matching `selector`) while `on`; still when the user
// asked for reduced motion.
export function usePulse(ref: RefObject<HTMLElement | null>, on: boolean, selector?: string) {
  useEffect(() => {
    const root = ref.current;
    const target = root && selector ? root.querySelector<HTMLElement>(selector) : root;
    if (!on || !target) return;
    if (window.matchMedia?.('(prefers-reduced-motion: reduce)').matches) return;
    let timer: number | undefined;
    let dim = false;
    const step = () => {
      dim = !dim;
      target.style.opacity = dim ? DIM : '1';
      timer = window.setTimeout(step, dim ? DIP_MS : BETWEEN_DIPS_MS);
    };
    const start = () => {
      if (timer !== undefined || document.hidden) return;
      target.style.willChange = 'opacity';
      timer = window.setTimeout(step, FIRST_DIP_MS);
    };
    const stop = () => {
      window.clearTimeout(timer);
      timer = undefined;
      dim = false;
      target.style.opacity = '';
      target.style.willChange = '';
    };
    const onVisibility = () => (document.hidden ? stop() : start());
    document.addEventListener('visibilitychange', onVisibility);
    start();
    return () => {
      document.removeEventListener('visibilitychange', onVisibility);
      stop();
    };
  }, [ref, on, selector]);
}
