// @vitest-environment jsdom
import { afterEach, describe, expect, test, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { GroupCards } from './GroupCards';

// jsdom lays nothing out: the rail's panel is given a height of 400 px, each card one of 64 px.
function layOut() {
  const height = (element: HTMLElement) => (element.dataset.testid === 'panel' ? 400 : element.classList.contains('rail-cards-slot') ? 64 : 0);
  for (const name of ['offsetHeight', 'clientHeight'] as const) {
    vi.spyOn(HTMLElement.prototype, name, 'get').mockImplementation(function (this: HTMLElement) {
      return height(this);
    });
  }
  for (const name of ['offsetWidth', 'clientWidth'] as const) vi.spyOn(HTMLElement.prototype, name, 'get').mockImplementation(() => 232);
}

function renderRail(count: number, selectedLabel: string | null = null) {
  const groups = Array.from({ length: count }, (_, i) => ({ label: `QP${String(i).padStart(4, '0')}`, count: i + 1 }));
  const onChoose = vi.fn();
  const view = render(
    <div data-testid="panel" style={{ overflowY: 'auto' }}>
      <div className="rail">
        <GroupCards groups={groups} selectedLabel={selectedLabel} onChoose={onChoose} />
      </div>
    </div>,
  );
  return { ...view, onChoose, panel: screen.getByTestId('panel') };
}

describe('the rail’s group cards', () => {
  afterEach(() => {
    cleanup();
    vi.restoreAllMocks();
  });

  test('thousands of groups: only the cards near the view are in the page, the list keeps its whole height', () => {
    layOut();
    const { panel, onChoose } = renderRail(3000, 'QP0001');
    const cards = () => panel.querySelectorAll('.rail-card');
    expect(cards().length).toBeGreaterThan(5);
    expect(cards().length).toBeLessThan(40);
    expect(screen.getByText('QP0000')).toBeTruthy();
    expect(screen.getByText('QP0001').closest('button')?.getAttribute('aria-pressed')).toBe('true');
    expect(screen.queryByText('QP2000')).toBeNull();
    // 3000 cards of 64 px, 8 px apart.
    expect((panel.querySelector('.rail-cards') as HTMLElement).style.height).toBe(`${3000 * 72 - 8}px`);

    // Scrolled far down: the cards there come into the page, the first ones leave it.
    act(() => {
      panel.scrollTop = 2000 * 72;
      fireEvent.scroll(panel);
    });
    expect(screen.getByText('QP2000')).toBeTruthy();
    expect(screen.queryByText('QP0000')).toBeNull();
    fireEvent.click(screen.getByText('QP2001'));
    expect(onChoose).toHaveBeenCalledWith({ label: 'QP2001', count: 2002 });
  });
});
