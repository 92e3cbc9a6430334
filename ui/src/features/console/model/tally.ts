// How many copies of a list are in each status, and how many wait for their audit. The console
// renders many times for each new list of copies (every step of a read, every upload's progress),
// and a day's station holds thousands of them: each list is counted once, in one pass.
import type { Copy, CopyStatus } from './copyTypes';

export interface Tally {
  byStatus: Record<CopyStatus, number>;
  auditsWaiting: number;
}

const tallies = new WeakMap<readonly Copy[], Tally>();

export function tallyOf(copies: readonly Copy[]): Tally {
  const known = tallies.get(copies);
  if (known) return known;
  const byStatus: Record<CopyStatus, number> = { queued: 0, held: 0, uploading: 0, uploaded: 0, review: 0, rejected: 0, failed: 0 };
  let auditsWaiting = 0;
  for (const copy of copies) {
    byStatus[copy.status] += 1;
    if (copy.audit?.state === 'waiting') auditsWaiting += 1;
  }
  const tally = { byStatus, auditsWaiting };
  tallies.set(copies, tally);
  return tally;
}
