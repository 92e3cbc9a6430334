// A pulse stepped from a timer. A CSS animation would have the web view compose a new frame 60
// times a second for as long as the console waits (without a GPU that alone took 6–9 % of a core on
// an idle station). Every opacity write is still a frame of its own (about 3 ms of the web view's
// CPU without a GPU), so a pulse is two writes: a dip of 700 ms every 4.2 s. While it pulses the
// element is its own compositing layer (will-change), so a write changes the layer's opacity
// instead of repainting the page around it.
import { useEffect, type RefObject } from 'react';

const LEVELS = [1, 0.45, 0.45, 1, 1, 1, 1, 1, 1, 1, 1, 1];
const STEP_MS = 350; // a step that keeps the level writes nothing

// Pulses `ref`'s element (or the descendant matching `selector`) while `on`; still when the user
// asked for reduced motion.
export function usePulse(ref: RefObject<HTMLElement | null>, on: boolean, selector?: string) {
  useEffect(() => {
    const root = ref.current;
    const target = root && selector ? root.querySelector<HTMLElement>(selector) : root;
    if (!on || !target) return;
    if (window.matchMedia?.('(prefers-reduced-motion: reduce)').matches) return;
    let step = 0;
    target.style.willChange = 'opacity';
    const timer = window.setInterval(() => {
      const previous = LEVELS[step];
      step = (step + 1) % LEVELS.length;
      if (LEVELS[step] !== previous) target.style.opacity = String(LEVELS[step]);
    }, STEP_MS);
    return () => {
      window.clearInterval(timer);
      target.style.opacity = '';
      target.style.willChange = '';
    };
  }, [ref, on, selector]);
}
