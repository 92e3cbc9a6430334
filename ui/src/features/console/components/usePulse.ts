// A pulse stepped a few times a second from a timer. A CSS animation would have the web view
// compose a new frame 60 times a second for as long as the console waits (without a GPU that
// alone took 6–9 % of a core on an idle station); a handful of opacity steps looks the same.
// While it pulses the element is its own compositing layer (will-change), so a step changes the
// layer's opacity instead of repainting the page around it (on an idle console the web view went
// from about 1.7 % to 0.9 % of a core). A pulse is followed by as long a rest: a step that keeps the
// level writes nothing, and every write is a new frame of the web view.
import { useEffect, type RefObject } from 'react';

const LEVELS = [1, 0.65, 0.35, 0.65, 1, 1, 1, 1];
const STEP_MS = 350; // one pulse in 1.4 s, then 1.4 s at rest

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
