// @vitest-environment jsdom
import { afterEach, describe, expect, test, vi } from 'vitest';
import { useRef } from 'react';
import { act, cleanup, render } from '@testing-library/react';
import { usePulse } from './usePulse';

function Dot({ on }: { on: boolean }) {
  const ref = useRef<HTMLSpanElement>(null);
  usePulse(ref, on);
  return <span data-testid="dot" ref={ref} />;
}

describe('pulse by timer', () => {
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  test.each([
    [true, false, true],
    [false, false, false],
    [true, true, false], // reduced motion asked for
  ])('on %s, reduced motion %s: steps %s', (on, reduced, steps) => {
    vi.useFakeTimers();
    vi.stubGlobal('matchMedia', (query: string) => ({ matches: reduced && query.includes('reduce') }));
    const { getByTestId, rerender } = render(<Dot on={on} />);
    const seen = new Set<string>();
    for (let i = 0; i < 6; i++) {
      act(() => void vi.advanceTimersByTime(350));
      seen.add(getByTestId('dot').style.opacity);
    }
    expect(seen.size > 1).toBe(steps);
    // While it pulses it is a layer of its own (a step repaints nothing around it).
    expect(getByTestId('dot').style.willChange).toBe(steps ? 'opacity' : '');
    // Turned off, the element is left at its own opacity and layer.
    rerender(<Dot on={false} />);
    expect(getByTestId('dot').style.opacity).toBe('');
    expect(getByTestId('dot').style.willChange).toBe('');
  });
});
