// The rail's cards of the uploaded groups. A server may hold thousands of groups (one per question
// paper ID, say): only the cards in and near the rail's view are in the page, placed where the whole
// list would put them, so the rail scrolls as if all were there. The rail renders again on every
// update of the engine (many a second while a batch runs); the cards only when the groups or the
// selected one change.
import { memo, useLayoutEffect, useRef, useState } from 'react';
import { useVirtualizer } from '@tanstack/react-virtual';
import { Tag } from 'antd';
import { sheetsWord, type UploadedGroup } from '../model/rail';
import { RailCard } from './RailCard';

const CARD_HEIGHT = 64; // a one-line title and the tag line; measured once shown
const CARD_GAP = 8;
const OVERSCAN = 8; // cards beyond each edge of the view, so a fast scroll shows no gap

// The nearest ancestor that scrolls vertically (the rail's panel).
function scrollParent(element: HTMLElement): HTMLElement | null {
  for (let node = element.parentElement; node; node = node.parentElement) {
    const overflow = getComputedStyle(node).overflowY;
    if (overflow === 'auto' || overflow === 'scroll') return node;
  }
  return null;
}

export const GroupCards = memo(function GroupCards({
  groups,
  selectedLabel,
  onChoose,
}: {
  groups: UploadedGroup[];
  selectedLabel: string | null;
  onChoose(group: UploadedGroup): void;
}) {
  const listRef = useRef<HTMLDivElement>(null);
  const [scroller, setScroller] = useState<HTMLElement | null>(null);
  // Where the list begins inside the scrolled content (the rail's other cards come first).
  const [offset, setOffset] = useState(0);
  useLayoutEffect(() => {
    const list = listRef.current;
    const parent = list ? scrollParent(list) : null;
    setScroller(parent);
    if (!list || !parent) return;
    const measure = () => setOffset(list.getBoundingClientRect().top - parent.getBoundingClientRect().top + parent.scrollTop);
    measure();
    // The cards above the list change height (a notice, the pills): the list moves with them.
    const content = list.parentElement;
    if (!content || typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(measure);
    observer.observe(content);
    return () => observer.disconnect();
  }, []);
  const virtualizer = useVirtualizer({
    count: groups.length,
    getScrollElement: () => scroller,
    estimateSize: () => CARD_HEIGHT,
    gap: CARD_GAP,
    overscan: OVERSCAN,
    scrollMargin: offset,
    getItemKey: (index) => groups[index].label,
  });
  return (
    <div ref={listRef} className="rail-cards" style={{ height: virtualizer.getTotalSize() }}>
      {virtualizer.getVirtualItems().map((item) => {
        const group = groups[item.index];
        return (
          <div
            key={item.key}
            ref={virtualizer.measureElement}
            data-index={item.index}
            className="rail-cards-slot"
            style={{ transform: `translateY(${item.start - virtualizer.options.scrollMargin}px)` }}
          >
            <RailCard selected={group.label === selectedLabel} onClick={() => onChoose(group)}>
              <div className="rail-card-title">{group.label || '—'}</div>
              <div>
                <Tag color="green" bordered={false}>
                  Uploaded
                </Tag>
                {sheetsWord(group.count)}
              </div>
            </RailCard>
          </div>
        );
      })}
    </div>
  );
});
