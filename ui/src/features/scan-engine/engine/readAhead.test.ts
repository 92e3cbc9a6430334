import { describe, expect, test } from 'vitest';
import { ReadAhead, type ReadAheadSource } from './readAhead';

// A watch folder of named PDFs (all settled) whose reads finish when the test says so.
function folder(names: string[]) {
  const files = new Set(names);
  const reads: { path: string; finish: () => void; dropped: () => boolean }[] = [];
  const asked: (string | null)[] = [];
  let failListing = false;
  const source: ReadAheadSource<string> = {
    async next(after) {
      asked.push(after);
      if (failListing) throw new Error('failed to read input folder: gone');
      return [...files].sort().find((n) => after === null || n > after) ?? null;
    },
    read(path, dropped) {
      return new Promise((resolve) => reads.push({ path, finish: () => resolve(`read ${path}`), dropped }));
    },
  };
  return {
    source,
    reads,
    asked,
    file: (name: string) => files.delete(name), // filed: it leaves the watch folder
    add: (name: string) => files.add(name),
    failListing: () => (failListing = true),
  };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

describe('read-ahead', () => {
  test('sheets come in the folder order, the next ones already being read, never more than the depth', async () => {
    const f = folder(['a', 'b', 'c', 'd', 'e']);
    const ahead = new ReadAhead(f.source, 3);
    const first = await ahead.take();
    expect(first?.pdfPath).toBe('a');
    await settle();
    // a is taken, b, c and d are read meanwhile: three ahead.
    expect(f.reads.map((r) => r.path)).toEqual(['a', 'b', 'c', 'd']);
    f.reads[0].finish();
    expect(await first!.read).toBe('read a');
    f.file('a');
    const order: string[] = [];
    for (let sheet = await ahead.take(); sheet; sheet = await ahead.take()) {
      order.push(sheet.pdfPath);
      await settle();
      for (const r of f.reads) r.finish();
      expect(await sheet.read).toBe(`read ${sheet.pdfPath}`);
      f.file(sheet.pdfPath);
    }
    expect(order).toEqual(['b', 'c', 'd', 'e']);
    // Each PDF was read once.
    expect(f.reads.map((r) => r.path)).toEqual(['a', 'b', 'c', 'd', 'e']);
  });

  test('a drop forgets the sheets not taken: their reads are told, and the next take starts from the first PDF', async () => {
    const f = folder(['a', 'b', 'c']);
    const ahead = new ReadAhead(f.source, 4);
    const a = await ahead.take();
    await settle();
    expect(ahead.waiting).toBe(2);
    let settled = false;
    const dropping = ahead.drop().then(() => (settled = true));
    await settle();
    expect(f.reads.map((r) => r.dropped())).toEqual([false, true, true]);
    expect(settled).toBe(false); // b and c are still on their way
    for (const r of f.reads) r.finish();
    await dropping;
    expect(ahead.waiting).toBe(0);
    // a was not filed (a Pause before filing): it is offered again, then b and c, read afresh.
    expect(a?.pdfPath).toBe('a');
    const again = await ahead.take();
    expect(again?.pdfPath).toBe('a');
    await settle();
    expect(f.reads.slice(3).map((r) => r.path)).toEqual(['a', 'b', 'c']);
  });

  test('a PDF that arrives with a smaller name is taken once the backlog is through; an empty folder answers null', async () => {
    const f = folder(['m', 'n']);
    const ahead = new ReadAhead(f.source, 2);
    expect((await ahead.take())?.pdfPath).toBe('m');
    f.add('b'); // settled late, sorts first
    f.file('m');
    expect((await ahead.take())?.pdfPath).toBe('n');
    f.file('n');
    expect((await ahead.take())?.pdfPath).toBe('b');
    f.file('b');
    expect(await ahead.take()).toBeNull();
  });

  test('a source that lists several at once is listed once per depth of sheets, in the same order', async () => {
    const f = folder(Array.from({ length: 20 }, (_, i) => `p${String(i).padStart(2, '0')}`));
    const listings: [string | null, number][] = [];
    const ahead = new ReadAhead(
      {
        ...f.source,
        async nextFew(after, limit) {
          listings.push([after, limit]);
          const listed: string[] = [];
          for (let n = await f.source.next(after); n && listed.length < limit; n = await f.source.next(n)) listed.push(n);
          return listed;
        },
      },
      4,
    );
    const order: string[] = [];
    for (let sheet = await ahead.take(); sheet; sheet = await ahead.take()) {
      order.push(sheet.pdfPath);
      await settle();
      expect(f.reads.length - order.length).toBeLessThanOrEqual(4); // never more than the depth ahead
      for (const r of f.reads) r.finish();
      await sheet.read;
      f.file(sheet.pdfPath);
    }
    expect(order).toEqual(Array.from({ length: 20 }, (_, i) => `p${String(i).padStart(2, '0')}`));
    expect(f.reads.map((r) => r.path)).toEqual(order); // each read once
    expect(listings.length).toBeLessThanOrEqual(20 / 4 + 2);
    expect(listings[0]).toEqual([null, 4]);
  });

  test('a drop forgets the names listed and not begun: the next take lists from the first PDF again', async () => {
    const f = folder(['a', 'b', 'c', 'd', 'e', 'f']);
    const ahead = new ReadAhead({ ...f.source, nextFew: async (after) => ['a', 'b', 'c', 'd', 'e', 'f'].filter((n) => after === null || n > after).slice(0, 2) }, 2);
    expect((await ahead.take())?.pdfPath).toBe('a');
    await settle();
    const dropping = ahead.drop();
    for (const r of f.reads) r.finish();
    await dropping;
    expect((await ahead.take())?.pdfPath).toBe('a');
  });

  test('a folder that cannot be listed fails the take that needs it', async () => {
    const f = folder(['a']);
    const ahead = new ReadAhead(f.source, 2);
    f.failListing();
    await expect(ahead.take()).rejects.toThrow('failed to read input folder: gone');
  });
});
