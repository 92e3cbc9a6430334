// The one shared engine of the scanning page, bound to React by one hook. The console creates it
// with <EngineProvider>; every screen inside reads the snapshot and calls the operations through
// useEngine().
import { createContext, useContext, useEffect, useState, useSyncExternalStore, type ReactNode } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { SERVER_COUNT_QUERIES } from './api';
import { systemClock, type EngineDeps } from './deps';
import { createScanEngine, type ScanEngine } from './engine';
import { platformDeps } from './platformDeps';
import { pacedSubscribe } from './renderPace';
import type { EngineState } from './state';
import type { ExamSession } from './types';
import type { UploadModule } from './uploadModule';

export const OUTSIDE_CONSOLE = 'useEngine must be used inside the scanning console';

interface Bound {
  engine: ScanEngine;
  subscribe: (listener: () => void) => () => void; // paced (renderPace.ts)
}

const EngineContext = createContext<Bound | null>(null);

export interface EngineProviderProps {
  examSession: ExamSession | null;
  userName: string;
  unlocked: boolean;
  uploads?: UploadModule; // the upload queue; without it uploads are not available
  deps?: Partial<EngineDeps>; // tests: fake host, server, clock, network
  engine?: ScanEngine; // tests: a ready engine (then `deps` and `uploads` are not used)
  children: ReactNode;
}

export function EngineProvider({ examSession, userName, unlocked, uploads, deps, engine: given, children }: EngineProviderProps) {
  const queryClient = useQueryClient();
  const [engine] = useState<ScanEngine>(
    () =>
      given ??
      createScanEngine(
        platformDeps({
          server: {
            ...platformDeps().server,
            countsChanged: () =>
              void queryClient.invalidateQueries({
                predicate: (q) => (SERVER_COUNT_QUERIES as readonly unknown[]).includes(q.queryKey[0]),
              }),
          },
          ...(uploads ? { uploads } : {}),
          ...deps,
        }),
        { examSession, userName, unlocked },
      ),
  );
  const [bound] = useState<Bound>(() => ({ engine, subscribe: pacedSubscribe(engine.subscribe, systemClock) }));
  useEffect(() => {
    void engine.open();
    return () => engine.close();
  }, [engine]);
  useEffect(() => {
    engine.setInputs({ examSession, userName, unlocked });
  }, [engine, examSession, userName, unlocked]);
  return <EngineContext.Provider value={bound}>{children}</EngineContext.Provider>;
}

// The engine's operations, stable for the page's life.
export type EngineOperations = Pick<
  ScanEngine,
  | 'start'
  | 'pause'
  | 'pauseForLock'
  | 'dismissAttention'
  | 'retryUploads'
  | 'setPauseOnIssue'
  | 'setAuditEvery'
  | 'setAuditAlertBound'
  | 'setFolders'
  | 'acceptCopy'
  | 'updateCopyValues'
  | 'rejectCopy'
  | 'rereadCopy'
  | 'refreshCopies'
  | 'countWatchFolder'
  | 'serverSheetsChanged'
>;

export type EngineView = EngineState & EngineOperations;

export function useEngine(): EngineView {
  const bound = useContext(EngineContext);
  if (!bound) throw new Error(OUTSIDE_CONSOLE);
  const { engine } = bound;
  const state = useSyncExternalStore(bound.subscribe, engine.getSnapshot, engine.getSnapshot);
  return {
    ...state,
    start: engine.start,
    pause: engine.pause,
    pauseForLock: engine.pauseForLock,
    dismissAttention: engine.dismissAttention,
    retryUploads: engine.retryUploads,
    setPauseOnIssue: engine.setPauseOnIssue,
    setAuditEvery: engine.setAuditEvery,
    setAuditAlertBound: engine.setAuditAlertBound,
    setFolders: engine.setFolders,
    acceptCopy: engine.acceptCopy,
    updateCopyValues: engine.updateCopyValues,
    rejectCopy: engine.rejectCopy,
    rereadCopy: engine.rereadCopy,
    refreshCopies: engine.refreshCopies,
    countWatchFolder: engine.countWatchFolder,
    serverSheetsChanged: engine.serverSheetsChanged,
  };
}

// What a screen that changes the server's sheets (a removal, corrected IDs) tells the engine, without
// rendering on every change of the engine's state. Outside the console it does nothing.
export function useServerSheetsChanged(): () => void {
  const bound = useContext(EngineContext);
  return bound ? bound.engine.serverSheetsChanged : noop;
}
const noop = () => {};
