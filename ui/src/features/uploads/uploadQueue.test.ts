import { expect, test } from 'vitest';
import { NetworkError } from '@/lib/api/client';
import { createUploadQueue } from './uploadQueue';
import { OUT, fakeStation, recordOf } from './testing/fakeStation';

const drainArgs = (station: ReturnType<typeof fakeStation>, userName = 'demo') => ({
  outputFolder: OUT,
  windowShortName: 'DEC26',
  formatShortName: 'SEM-END',
  userName,
  onProgress: station.receiver,
});
const tick = () => new Promise((r) => setTimeout(r, 0));

test('a drain that finds 5 copies starts 3, then the 4th when the first ends', async () => {
  const station = fakeStation();
  station.setPutAnswer(null);
  for (const stem of ['a', 'b', 'c', 'd', 'e']) station.addItem(stem, recordOf());
  const queue = createUploadQueue(station.deps);
  const drained = queue.drain(drainArgs(station));
  for (let i = 0; i < 20; i++) await tick();
  const maskedOf = () => station.commandsNamed('mask_queue_item').map((c) => String(c.args.pdfPath).split('/').at(-1));
  expect(maskedOf()).toEqual(['a.pdf', 'b.pdf', 'c.pdf']);
  expect([queue.activeCount, queue.waitingCount]).toEqual([3, 2]);
  station.puts[0].finish({ kind: 'network-error' }); // a's masked copy fails: a's job ends
  for (let i = 0; i < 20; i++) await tick();
  expect(maskedOf()).toEqual(['a.pdf', 'b.pdf', 'c.pdf', 'd.pdf']);
  station.setPutAnswer({ kind: 'status', status: 200 });
  for (const p of station.puts) p.finish({ kind: 'status', status: 200 });
  for (let i = 0; i < 50 && queue.activeCount + queue.waitingCount > 0; i++) {
    await tick();
    for (const p of station.puts) p.finish({ kind: 'status', status: 200 });
  }
  await drained;
  expect(station.events.filter((e) => e.status !== 'uploading').map((e) => `${e.stem} ${e.status}`).sort()).toEqual([
    'a failed', 'b done', 'c done', 'd done', 'e done',
  ]);
});

test('the drain takes this user\'s copies and copies of nobody in particular, and unreadable records', async () => {
  const station = fakeStation();
  station.addItem('mine', recordOf());
  station.addItem('nobodys', recordOf({ scanned_by: '' }));
  station.addItem('others', recordOf({ scanned_by: 'clerk' }));
  station.addItem('broken', '{oops');
  station.addItem('pending-one', recordOf(), 'pending');
  await createUploadQueue(station.deps).drain(drainArgs(station));
  const finals = Object.fromEntries(station.events.filter((e) => e.status !== 'uploading').map((e) => [e.stem, e.status]));
  expect(finals).toEqual({ mine: 'done', nobodys: 'done', broken: 'failed' });
  expect(station.record('others')).not.toHaveProperty('masked_copy_uuid');
});

test('an item asked for while its job runs is not uploaded twice', async () => {
  const station = fakeStation();
  const dir = station.addItem('s1', recordOf());
  const queue = createUploadQueue(station.deps);
  const first = queue.uploadItem(dir, station.receiver);
  const second = queue.uploadItem(dir.replace(/\//g, '\\'), () => {}); // the same folder, as Windows writes it
  await Promise.all([first, second, queue.drain(drainArgs(station))]);
  expect(station.commandsNamed('mask_queue_item')).toHaveLength(1);
  expect(station.commandsNamed('move_queue_item_to_completed')).toHaveLength(1);
});

test('200 copies with a fifth of the requests failing: drains repeated until every copy is completed once, never more than 3 at a time', async () => {
  const station = fakeStation();
  const stems = Array.from({ length: 200 }, (_, i) => `s${String(i).padStart(3, '0')}`);
  for (const stem of stems) station.addItem(stem, recordOf());
  let seed = 7;
  const random = () => ((seed = (seed * 1103515245 + 12345) % 2 ** 31) / 2 ** 31);
  // Every server request and storage PUT fails one time in five: half of those before the server
  // did anything, half after it did the work (the answer lost on the way back).
  const request = station.deps.api.request.bind(station.deps.api);
  station.deps.api.request = (async (options: Parameters<typeof request>[0]) => {
    const r = random();
    if (r < 0.1) throw new NetworkError('injected');
    const answer = await request(options);
    if (r < 0.2) throw new NetworkError('answer lost');
    return answer;
  }) as typeof request;
  const put = station.deps.put;
  let active = 0;
  let peak = 0;
  station.deps.put = (req, events) => {
    active += 1;
    peak = Math.max(peak, active);
    const handle = put(req, events);
    const fails = random() < 0.2;
    return {
      abort: handle.abort,
      done: handle.done.then((o) => {
        active -= 1;
        return fails ? { kind: 'network-error' } : o;
      }),
    };
  };
  const queue = createUploadQueue(station.deps);
  let rounds = 0;
  for (; rounds < 30; rounds++) {
    await queue.drain(drainArgs(station));
    if (station.files.size > 0 && [...station.files.keys()].every((p) => !p.includes('/queue/'))) break;
  }
  expect(rounds).toBeLessThan(30);
  const moves = station.commandsNamed('move_queue_item_to_completed').map((c) => c.args.stem);
  expect(new Set(moves).size).toBe(200);
  expect(moves).toHaveLength(200);
  expect(peak).toBeLessThanOrEqual(3);
  // No file was sent again once its uuid was recorded: two PUTs per copy plus one per failed PUT.
  const doneUploads = stems.map((s) => station.record(s, 'completed'));
  expect(new Set(doneUploads.map((r) => r.full_copy_uuid)).size).toBe(200);
  // Registered once each, under the sheet its record names, lost answers and all.
  expect(station.sheets).toHaveLength(200);
  expect(new Set(doneUploads.map((r) => r.sheet_uuid))).toEqual(new Set(station.sheets.map((x) => x.uuid)));
  // Every file that went to storage belongs to a copy: none was stored again under a new uuid.
  const recorded = new Set(doneUploads.flatMap((r) => [r.full_copy_uuid, r.masked_copy_uuid]));
  expect([...new Set(station.puts.map((p) => p.request.url.split('/').at(-1)))].filter((u) => !recorded.has(u))).toEqual([]);
}, 60000);
