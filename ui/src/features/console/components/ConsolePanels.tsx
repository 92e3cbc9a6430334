// The three resizable panels under the pipeline: rail, middle (feed or a group table) and detail.
import { useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';
import { clampDetail, clampRail, loadPanelWidths, savePanelWidths, type PanelWidths } from '../model/prefs';
import type { FeedFilter } from '../model/feed';
import type { ConsoleNav, ConsoleSlots, MiddleSelection } from '../slots';
import { DetailPanel } from './DetailPanel';
import { Placeholder } from './Placeholder';
import { ScanFeed } from './ScanFeed';

interface Props {
  slots: ConsoleSlots;
  nav: ConsoleNav;
  selection: MiddleSelection;
  setSelection(s: MiddleSelection): void;
  filter: FeedFilter;
  setFilter(f: FeedFilter): void;
}

export function ConsolePanels({ slots, nav, selection, setSelection, filter, setFilter }: Props) {
  const [widths, setWidths] = useState<PanelWidths>(() => loadPanelWidths());
  const [selectedStem, setSelectedStem] = useState<string | null>(null);
  const latest = useRef(widths);
  const { Rail, GroupTable } = slots;
  const group = selection.kind === 'group' ? selection : null;
  const showDetail = group === null;

  // Drag a divider: the rail grows to the right, the detail panel to the left.
  const startDrag = (which: 'rail' | 'detail') => (e: ReactPointerEvent<HTMLDivElement>) => {
    e.preventDefault();
    const startX = e.clientX;
    const start = latest.current;
    const move = (ev: PointerEvent) => {
      const dx = ev.clientX - startX;
      const next =
        which === 'rail' ? { ...start, rail: clampRail(start.rail + dx) } : { ...start, detail: clampDetail(start.detail - dx) };
      latest.current = next;
      setWidths(next);
    };
    const end = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', end);
      // The detail width is kept only when the detail panel was shown.
      const saved = loadPanelWidths();
      savePanelWidths(showDetail ? latest.current : { ...latest.current, detail: saved.detail });
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', end);
  };

  return (
    <div className="console-panels">
      <aside className="panel panel-rail" style={{ width: widths.rail }} aria-label="Rail">
        {Rail ? <Rail nav={nav} selection={selection} select={setSelection} /> : <Placeholder title="Uploaded results" />}
      </aside>
      <div className="panel-divider" role="separator" aria-label="Resize rail" onPointerDown={startDrag('rail')} />
      <main className={`panel panel-middle${group ? ' panel-middle-group' : ''}`}>
        {group ? (
          GroupTable ? (
            <GroupTable nav={nav} group={group} />
          ) : (
            <Placeholder title={group.label === 'all' ? 'Your uploads' : group.label} onBack={() => setSelection({ kind: 'feed' })} />
          )
        ) : (
          <ScanFeed
            nav={nav}
            uncategorized={selection.kind === 'uncategorized'}
            filter={filter}
            setFilter={setFilter}
            selectedStem={selectedStem}
            setSelectedStem={setSelectedStem}
          />
        )}
      </main>
      {showDetail && (
        <>
          <div className="panel-divider" role="separator" aria-label="Resize detail" onPointerDown={startDrag('detail')} />
          <aside className="panel panel-detail" style={{ width: widths.detail }} aria-label="Detail">
            <DetailPanel nav={nav} selectedStem={selectedStem} />
            {slots.SessionAudit && <slots.SessionAudit nav={nav} />}
          </aside>
        </>
      )}
    </div>
  );
}
