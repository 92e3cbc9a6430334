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

  test('wakes the page only to change the level, and not while the page is hidden', () => {
    vi.useFakeTimers();
    vi.stubGlobal('matchMedia', () => ({ matches: false }));
    let hidden = false;
    const hiddenSpy = vi.spyOn(document, 'hidden', 'get').mockImplementation(() => hidden);
    const planned = vi.spyOn(window, 'setTimeout');
    const ticking = vi.spyOn(window, 'setInterval');
    const { getByTestId } = render(<Dot on />);
    const dot = getByTestId('dot');
    // Three cycles of 4.2 s: six level changes, each woken by the one timer planned for it.
    const levels: string[] = [];
    for (let t = 0; t < 3 * 4200; t += 50) {
      const before = dot.style.opacity;
      act(() => void vi.advanceTimersByTime(50));
      if (dot.style.opacity !== before) levels.push(dot.style.opacity);
    }
    expect(levels).toEqual(['0.45', '1', '0.45', '1', '0.45', '1']);
    expect(planned.mock.calls.length).toBe(levels.length + 1);
    expect(ticking).not.toHaveBeenCalled();
    // Hidden: no timer left and the element at its own opacity; shown again, it pulses again.
    hidden = true;
    act(() => void document.dispatchEvent(new Event('visibilitychange')));
    expect(vi.getTimerCount()).toBe(0);
    expect(dot.style.opacity).toBe('');
    hidden = false;
    act(() => void document.dispatchEvent(new Event('visibilitychange')));
    act(() => void vi.advanceTimersByTime(400));
    expect(dot.style.opacity).toBe('0.45');
    hiddenSpy.mockRestore();
  });
});
