// The console under its engine: address (view, stem), tab-bar controls, alerts, pipeline, the
// three panels and the slots. The inactivity lock runs here, where the engine's state is known.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { useSearchParams } from 'react-router';
import { useTabBarTarget } from '@/lib/frame-slots';
import { InactivityWarning, lockStation, useInactivityLock, type LockCause } from '@/features/lock';
import type { ExamSession } from '../api';
import { useEngine } from '@/features/scan-engine';
import { readView, resolveView } from '../model/address';
import { isDuplicateOnly } from '../model/copyText';
import type { Copy } from '../model/copyTypes';
import type { ConsoleNav, ConsoleSlots, DrawerView, MiddleSelection } from '../slots';
import type { FeedFilter } from '../model/feed';
import { ConsoleAlerts } from './ConsoleAlerts';
import { ConsolePanels } from './ConsolePanels';
import { FolderDrawer } from './FolderDrawer';
import { PipelinePanel } from './PipelinePanel';
import { Placeholder } from './Placeholder';
import { TabBarControls } from './TabBarControls';

interface Props {
  slots: ConsoleSlots;
  sessions: ExamSession[];
  selectedUuid: string | null;
  onSelectSession(uuid: string): void;
  hasPin: boolean;
  unlocked: boolean;
}

export function ConsoleBody({ slots, sessions, selectedUuid, onSelectSession, hasPin, unlocked }: Props) {
  const engine = useEngine();
  const [params, setParams] = useSearchParams();
  const lastBase = useRef<'console' | 'history'>('console');
  const view = resolveView(readView(params), lastBase.current, params.get('stem'), Boolean(engine.format));
  useEffect(() => {
    lastBase.current = view.base;
  }, [view.base]);

  const [selection, setSelection] = useState<MiddleSelection>({ kind: 'feed' });
  const [filter, setFilter] = useState<FeedFilter>('all');
  const [foldersOpen, setFoldersOpen] = useState(false);
  const [detailsCopy, setDetailsCopy] = useState<Copy | null>(null);

  // A new exam session starts the middle panel afresh.
  useEffect(() => {
    setSelection({ kind: 'feed' });
    setFilter('all');
  }, [selectedUuid]);

  const go = useCallback(
    (next: Record<string, string | null>) => {
      setParams((prev) => {
        const p = new URLSearchParams(prev);
        for (const [k, v] of Object.entries(next)) {
          if (v === null) p.delete(k);
          else p.set(k, v);
        }
        return p;
      });
    },
    [setParams],
  );

  const nav: ConsoleNav = useMemo(
    () => ({
      openCopy: (copy) => go({ view: isDuplicateOnly(copy) ? 'duplicate' : 'issues', stem: copy.stem }),
      openDrawer: (v: DrawerView, stem) => go({ view: v, stem: stem ?? null }),
      closeDrawer: () => go({ view: lastBase.current === 'history' ? 'history' : null, stem: null }),
      showHistory: () => go({ view: 'history', stem: null }),
      showConsole: () => go({ view: null, stem: null }),
      viewCopy: (copy) => setDetailsCopy(copy),
    }),
    [go],
  );

  // Locking pauses a running loop; it stays paused after unlocking, until new PDFs or Start.
  const running = useRef(engine.running);
  useEffect(() => {
    running.current = engine.running;
  }, [engine.running]);
  const { pauseForLock } = engine;
  const lockNow = useCallback(
    (cause: LockCause) => {
      if (running.current) pauseForLock();
      void lockStation(cause);
    },
    [pauseForLock],
  );
  const lockForInactivity = useCallback(() => lockNow('inactivity'), [lockNow]);
  const inactivity = useInactivityLock(unlocked && !engine.readingFile, lockForInactivity);

  const tabBarTarget = useTabBarTarget();
  const { Drawer, History, CopyDetails } = slots;

  return (
    <div className="scan-console">
      {tabBarTarget &&
        createPortal(
          <TabBarControls
            sessions={sessions}
            selectedUuid={selectedUuid}
            onSelectSession={onSelectSession}
            hasPin={hasPin}
            onOpenFolders={() => setFoldersOpen(true)}
            onLock={() => lockNow('button')}
          />,
          tabBarTarget,
        )}
      {inactivity.warning && inactivity.secondsLeft !== null && <InactivityWarning secondsLeft={inactivity.secondsLeft} />}
      {view.base === 'history' ? (
        History ? (
          <History nav={nav} />
        ) : (
          <Placeholder title="Scan history" onBack={nav.showConsole} />
        )
      ) : (
        <>
          <ConsoleAlerts nav={nav} />
          <PipelinePanel
            nav={nav}
            onSelect={(s, f) => {
              setSelection(s);
              if (f) setFilter(f);
            }}
          />
          <ConsolePanels slots={slots} nav={nav} selection={selection} setSelection={setSelection} filter={filter} setFilter={setFilter} />
        </>
      )}
      {view.drawer &&
        (Drawer ? (
          <Drawer nav={nav} view={view.drawer} stem={view.stem} />
        ) : (
          <Placeholder drawer title={view.drawer === 'duplicate' ? 'Possible duplicate' : view.drawer === 'audit' ? 'Audit' : 'Issues'} onBack={nav.closeDrawer} />
        ))}
      {detailsCopy &&
        (CopyDetails ? (
          <CopyDetails nav={nav} copy={detailsCopy} onClose={() => setDetailsCopy(null)} />
        ) : (
          <Placeholder modal title={detailsCopy.fileName} onBack={() => setDetailsCopy(null)} />
        ))}
      <FolderDrawer open={foldersOpen} onClose={() => setFoldersOpen(false)} />
    </div>
  );
}
