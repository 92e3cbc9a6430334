// The issues drawer: the copy of the address (or the one waiting longest), with the page viewer
// and the panel of its status, the copy details, or the duplicate comparison.
import { useCallback, useEffect, useMemo, useRef, useState, type ComponentType } from 'react';
import { Drawer, Typography } from 'antd';
import { StatusPill, isDuplicateOnly, type DrawerSlotProps, type DrawerView } from '@/features/console';
import { useEngine, type Copy } from '@/features/scan-engine';
import { drawerBody, drawerCopy, drawerTitle, nextAfter, stepCopy } from '../model/drawer';
import { guessPageWidth } from '../model/pageScale';
import { REVIEW_KEYS, escapeClosesDrawer, matchesKey } from '../model/keys';
import { safeCopy } from '../model/safeCopy';
import { CopyDetailsBody } from './CopyDetails';
import { FailedPanel, RejectedPanel } from './OtherPanels';
import { PageViewer, type PageViewerHandle } from './PageViewer';
import { problemsOfField } from './PanelParts';
import { ReviewPanel } from './ReviewPanel';
import '../review.css';

// The comparison is its own feature; the app hands it in (see app/consoleSlots.tsx).
export interface DuplicateViewProps {
  copy: Copy | null;
  onClose(): void;
}

export interface IssuesDrawerProps extends DrawerSlotProps {
  DuplicateView?: ComponentType<DuplicateViewProps>;
}

function useWideWindow(width: number) {
  const query = `(min-width: ${width}px)`;
  const [wide, setWide] = useState(() => window.matchMedia?.(query).matches ?? true);
  useEffect(() => {
    const list = window.matchMedia?.(query);
    if (!list) return;
    const on = () => setWide(list.matches);
    list.addEventListener('change', on);
    return () => list.removeEventListener('change', on);
  }, [query]);
  return wide;
}

export function IssuesDrawer({ nav, view: addressView, stem: addressStem, DuplicateView }: IssuesDrawerProps) {
  const engine = useEngine();
  const { copies, copiesLoaded, template } = engine;
  // The copy the drawer goes to (next, previous, after Accept or Reject) is shown at once; the
  // address follows in a transition, which the engine's updates (refreshes, upload progress) can
  // hold back for seconds.
  const [goingTo, setGoingTo] = useState<{ view: DrawerView; stem: string } | null>(null);
  useEffect(() => setGoingTo(null), [addressView, addressStem]);
  const view = goingTo?.view ?? addressView;
  const stem = goingTo ? goingTo.stem : addressStem;
  // While an action on the shown copy runs, the drawer keeps the copy as it was: an accepted copy
  // is "queued" in the list before the drawer moves on, and would flash up as copy details.
  const [held, setHeld] = useState<Copy | null>(null);
  const found = drawerCopy(copies, stem);
  const holding = held !== null && (!found || found.stem === held.stem);
  const listed = holding ? held : found;
  useEffect(() => setHeld(null), [stem]);
  const onRunning = useCallback((running: boolean, shown: Copy) => setHeld(running ? shown : null), []);
  const copy = useMemo(() => (listed ? safeCopy(listed) : null), [listed]);
  // A duplicate comparison asked for a copy in review that has other problems too (its
  // "Compare" button) shows the comparison as well.
  const comparable = useCallback((c: Copy) => isDuplicateOnly(c) || (view === 'duplicate' && c.status === 'review' && c.duplicateCount > 0), [view]);
  const body = drawerBody(view === 'audit' ? 'issues' : view, copy, copiesLoaded, comparable);
  const wide = useWideWindow(1200);
  const viewer = useRef<PageViewerHandle>(null);

  const show = useCallback(
    (next: Copy | null) => {
      if (!next) return nav.closeDrawer();
      setGoingTo({ view: isDuplicateOnly(next) ? 'duplicate' : 'issues', stem: next.stem });
      nav.openCopy(next);
    },
    [nav],
  );
  const afterAction = useCallback((done: Copy) => show(nextAfter(engine.copies, done)), [show, engine.copies]);

  // The copy "Accept & next" goes to: its page 1 is asked for once this one's is drawn, so that it
  // shows without waiting for the host.
  const upcoming = body === 'review' && copy ? nextAfter(copies, copy) : null;
  const pageWidthGuess = copy ? guessPageWidth(template, copy.result) : null;
  const prefetch = useMemo(
    () => (upcoming ? { copy: upcoming, pageWidthGuess: guessPageWidth(template, upcoming.result) } : null),
    [upcoming, template],
  );

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (escapeClosesDrawer(e)) nav.closeDrawer();
      else if (matchesKey(e, REVIEW_KEYS.next)) show(stepCopy(copies, copy, 1) ?? copy);
      else if (matchesKey(e, REVIEW_KEYS.previous)) show(stepCopy(copies, copy, -1) ?? copy);
      else if (matchesKey(e, REVIEW_KEYS.jump)) viewer.current?.jumpToProblem();
      else return;
      e.preventDefault();
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [copies, copy, show, nav]);

  const problemsOf = useMemo(() => {
    const fields = copy?.result?.fields ?? [];
    return (i: number) => (fields[i] ? problemsOfField(template, fields[i]) : []);
  }, [copy?.result, template]);

  const title = (
    <div className="issues-drawer-title">
      <span>{drawerTitle(body, copy)}</span>
      {copy && body !== 'duplicate' && (
        <>
          <Typography.Text type="secondary">{copy.fileName}</Typography.Text>
          <StatusPill status={copy.status} />
        </>
      )}
    </div>
  );

  let content;
  if (body === 'loading') content = <Typography.Text type="secondary">Loading copies…</Typography.Text>;
  else if (body === 'nothing' || !copy) {
    content =
      body === 'duplicate' && DuplicateView ? (
        <DuplicateView copy={null} onClose={nav.closeDrawer} />
      ) : (
        <div className="issues-drawer-empty">
          <Typography.Title level={4}>Nothing to fix</Typography.Title>
          <Typography.Text type="secondary">This copy may already have been sorted out.</Typography.Text>
        </div>
      );
  } else if (body === 'duplicate') {
    content = DuplicateView ? <DuplicateView copy={copy} onClose={nav.closeDrawer} /> : null;
  } else if (body === 'details') {
    content = <CopyDetailsBody copy={copy} template={template} />;
  } else {
    content = (
      <div className="issues-drawer-split">
        <div className="issues-drawer-viewer">
          <PageViewer
            key={copy.stem}
            ref={viewer}
            copy={copy}
            result={copy.result}
            problemsOf={problemsOf}
            pageWidthGuess={pageWidthGuess}
            prefetch={prefetch}
          />
        </div>
        <div className="issues-drawer-panel" style={{ width: wide ? 340 : 300 }}>
          {body === 'review' && (
            <ReviewPanel
              key={copy.stem}
              copy={copy}
              template={template}
              onAccepted={afterAction}
              onRejected={afterAction}
              onCompare={(c) => nav.openDrawer('duplicate', c.stem)}
              onRunning={onRunning}
            />
          )}
          {body === 'failed' && <FailedPanel copy={copy} template={template} />}
          {body === 'rejected' && <RejectedPanel copy={copy} template={template} />}
        </div>
      </div>
    );
  }

  return (
    <Drawer open placement="right" width="calc(100vw - 48px)" title={title} onClose={nav.closeDrawer} destroyOnHidden className="issues-drawer">
      {content}
    </Drawer>
  );
}
