import { describe, expect, test } from 'vitest';
import { PreviewCache, pdfPathOf } from './pagePreviews';

function loader() {
  const calls: string[] = [];
  const pending = new Map<string, { resolve(v: string): void; reject(e: Error): void }>();
  const load = (path: string) => {
    calls.push(path);
    return new Promise<string>((resolve, reject) => pending.set(path, { resolve, reject }));
  };
  return { calls, pending, load };
}

describe('preview cache', () => {
  test('one request per path, shared while pending and after it finished', async () => {
    const l = loader();
    const cache = new PreviewCache(l.load);
    const a = cache.get('/x.pdf');
    const b = cache.get('/x.pdf');
    l.pending.get('/x.pdf')!.resolve('png');
    expect(await a).toBe('png');
    expect(await b).toBe('png');
    expect(await cache.get('/x.pdf')).toBe('png');
    expect(l.calls).toEqual(['/x.pdf']);
  });

  test('a failed request is forgotten, the next look asks again', async () => {
    const l = loader();
    const cache = new PreviewCache(l.load);
    const first = cache.get('/x.pdf');
    l.pending.get('/x.pdf')!.reject(new Error('gone'));
    await expect(first).rejects.toThrow('gone');
    expect(cache.size).toBe(0);
    void cache.get('/x.pdf');
    expect(l.calls).toEqual(['/x.pdf', '/x.pdf']);
  });

  test('above the limit the oldest entry is dropped', () => {
    const l = loader();
    const cache = new PreviewCache(l.load, 3);
    for (const p of ['a', 'b', 'c', 'd']) void cache.get(p);
    expect(cache.size).toBe(3);
    void cache.get('b'); // still held
    void cache.get('a'); // dropped, asked again
    expect(l.calls).toEqual(['a', 'b', 'c', 'd', 'a']);
  });

  test('each scale is its own entry; forgetting a path drops it at every scale', async () => {
    const calls: string[] = [];
    const cache = new PreviewCache((path, scale) => {
      calls.push(`${path}@${scale}`);
      return Promise.resolve(`png ${scale}`);
    });
    expect(await cache.get('/x.pdf', 0.25)).toBe('png 0.25');
    expect(await cache.get('/x.pdf')).toBe('png 1');
    expect(await cache.get('/x.pdf', 0.25)).toBe('png 0.25');
    void cache.get('/y.pdf', 0.25);
    cache.forget('/x.pdf');
    expect(cache.size).toBe(1);
    void cache.get('/x.pdf', 0.25);
    expect(calls).toEqual(['/x.pdf@0.25', '/x.pdf@1', '/y.pdf@0.25', '/x.pdf@0.25']);
  });

  test('the PDF of a copy is its folder and stem', () => {
    expect(pdfPathOf({ dir: 'C:\\out\\pending\\W\\F\\s1\\', stem: 's1' })).toBe('C:/out/pending/W/F/s1/s1.pdf');
    expect(pdfPathOf({ dir: '/out/q/s2', stem: 's2' })).toBe('/out/q/s2/s2.pdf');
  });
});
