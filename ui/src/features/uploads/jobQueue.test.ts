import { expect, test } from 'vitest';
import { JobQueue } from './jobQueue';

// A job the test ends by hand.
function gate() {
  let open!: () => void;
  let fail!: (e: Error) => void;
  const promise = new Promise<void>((resolve, reject) => {
    open = resolve;
    fail = reject;
  });
  return { promise, open, fail };
}
const flush = () => new Promise((r) => setTimeout(r, 0));

test('five jobs: three run, the fourth starts when the first ends, then the fifth, in order', async () => {
  const queue = new JobQueue(3);
  const started: string[] = [];
  const gates = new Map<string, ReturnType<typeof gate>>();
  const ended: string[] = [];
  for (const key of ['a', 'b', 'c', 'd', 'e']) {
    gates.set(key, gate());
    void queue.add(key, () => {
      started.push(key);
      return gates.get(key)!.promise;
    }).then(() => ended.push(key));
  }
  await flush();
  expect(started).toEqual(['a', 'b', 'c']);
  expect([queue.activeCount, queue.waitingCount]).toEqual([3, 2]);
  gates.get('b')!.fail(new Error('b failed')); // a failure frees its place like a success
  await flush();
  expect(started).toEqual(['a', 'b', 'c', 'd']);
  gates.get('a')!.open();
  await flush();
  expect(started).toEqual(['a', 'b', 'c', 'd', 'e']);
  for (const key of ['c', 'd', 'e']) gates.get(key)!.open();
  await flush();
  expect(ended).toEqual(['b', 'a', 'c', 'd', 'e']);
  expect([queue.activeCount, queue.waitingCount]).toEqual([0, 0]);
});

test('a key already active or waiting is not queued again: the caller shares its completion', async () => {
  const queue = new JobQueue(1);
  const runs: string[] = [];
  const first = gate();
  const a1 = queue.add('a', () => (runs.push('a1'), first.promise));
  const b1 = queue.add('b', async () => void runs.push('b1'));
  const a2 = queue.add('a', async () => void runs.push('a2')); // active
  const b2 = queue.add('b', async () => void runs.push('b2')); // waiting
  expect(a2).toBe(a1);
  expect(b2).toBe(b1);
  first.open();
  await Promise.all([a1, b1]);
  expect(runs).toEqual(['a1', 'b1']);
  await queue.add('a', async () => void runs.push('a3')); // ended: a new job
  expect(runs).toEqual(['a1', 'b1', 'a3']);
});
