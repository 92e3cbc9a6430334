// The scan engine's unit-test set-up: an engine on the in-memory station with the station
// settings given, opened, on vi's fake clock from 2026-12-15T09:00:00Z. A test file calls
// engineTestHooks() once; every engine made with `tracked` (or given to closeAfterTest) is closed
// after its test.
import { afterEach, beforeEach, vi } from 'vitest';
import { createScanEngine, type ScanEngine } from '../engine';
import type { EngineDeps } from '../deps';
import type { ExamSession } from '../types';
import { EXAM, FakeNetwork, FakeStation, fakeDeps, recordingUploads } from './fakeStation';

export const flush = () => vi.advanceTimersByTimeAsync(0);

export interface Setup {
  station: FakeStation;
  engine: ScanEngine;
  network: FakeNetwork;
  uploads: ReturnType<typeof recordingUploads>;
}

export async function setup(
  opts: {
    settings?: Record<string, unknown>;
    exam?: ExamSession | null;
    user?: string;
    unlocked?: boolean;
    online?: boolean;
    deps?: Partial<EngineDeps>;
    duplicates?: number;
    prepare?: (station: FakeStation) => void;
  } = {},
): Promise<Setup> {
  const station = new FakeStation(() => Date.now());
  opts.prepare?.(station);
  station.store.set('scan-folders.json', opts.settings ?? { input_folder: '/in', output_folder: '~/out', pause_on_review: true });
  const network = new FakeNetwork(opts.online ?? true);
  const uploads = recordingUploads(opts.duplicates ?? 0);
  const engine = createScanEngine(fakeDeps(station, { network, uploads, ...opts.deps }), {
    examSession: opts.exam === undefined ? EXAM : opts.exam,
    userName: opts.user ?? 'demo',
    unlocked: opts.unlocked ?? true,
  });
  await engine.open();
  await flush();
  return { station, engine, network, uploads };
}

let engines: ScanEngine[] = [];

export function engineTestHooks(): void {
  beforeEach(() => {
    vi.useFakeTimers({ now: Date.parse('2026-12-15T09:00:00.000Z') });
    engines = [];
  });
  afterEach(() => {
    for (const e of engines) e.close();
    vi.useRealTimers();
  });
}

export const closeAfterTest = (engine: ScanEngine): void => {
  engines.push(engine);
};

export const tracked = async (...args: Parameters<typeof setup>) => {
  const s = await setup(...args);
  closeAfterTest(s.engine);
  return s;
};

// The stage of each item, by the file name it was dropped as.
export const stagesOf = (station: FakeStation) => Object.fromEntries([...station.items.values()].map((i) => [i.stem.replace(/_2026.*$/, ''), i.stage]));
