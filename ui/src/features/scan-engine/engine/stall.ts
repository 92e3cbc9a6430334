// The stall notice: a step of a sheet's read that takes longer than STALL_NOTICE_MS is named in
// the snapshot (which step waits, and since when) until it ends.
import { STALL_NOTICE_MS, type StalledStep } from '../state';
import type { EngineCore } from './core';

export async function watched<T>(core: EngineCore, step: StalledStep, work: Promise<T>): Promise<T> {
  const file = core.getSnapshot().readingFile;
  const since = core.clock.now();
  const generation = core.generation;
  const handle = core.clock.setTimeout(() => {
    if (core.generation === generation) core.update({ stalled: { file, step, since } });
  }, STALL_NOTICE_MS);
  try {
    return await work;
  } finally {
    core.clock.clearTimeout(handle);
    const stalled = core.getSnapshot().stalled;
    if (stalled && stalled.step === step && stalled.since === since) core.update({ stalled: null });
  }
}
