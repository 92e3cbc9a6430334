import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import type { HostUploadOutcome, HostUploadProgress, HostUploadRequest, HostUploads } from '@/platform/services';
import { PUT_ABORTED, PUT_FAILED, PUT_STALLED, putWithStallTimer, type PutEvents, type PutTransport } from './fileUpload';
import { hostPut } from './hostPut';

// The host's upload services, answered by the test.
function fakeHost() {
  const uploads: { request: HostUploadRequest; answer(o: HostUploadOutcome): void; fail(e: Error): void }[] = [];
  const cancelled: string[] = [];
  const listeners = new Set<(p: HostUploadProgress) => void>();
  const host: HostUploads = {
    size: async () => 0,
    upload: (request) =>
      new Promise((answer, fail) => {
        uploads.push({ request, answer, fail });
      }),
    cancel: async (id) => {
      cancelled.push(id);
      return null;
    },
    onProgress: (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
  const progress = (p: HostUploadProgress) => [...listeners].forEach((l) => l(p));
  return { host, uploads, cancelled, listeners, progress };
}

const timers = {
  setTimeout: (fn: () => void, ms: number) => setTimeout(fn, ms),
  clearTimeout: (h: unknown) => clearTimeout(h as ReturnType<typeof setTimeout>),
};
const file = { url: 'http://s/storage/u-1?sig=x', path: '/out/s1.pdf', size: 10, headers: [['Content-Type', 'application/pdf']] as [string, string][] };
const recorder = () => {
  const seen: string[] = [];
  const events: PutEvents = { onProgress: (l, t) => seen.push(`${l}/${t}`), onSent: () => seen.push('sent') };
  return { seen, events };
};

describe('hostPut', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  test('a file goes to the host by path; only its own progress reaches the page; the listener ends with it', async () => {
    const fake = fakeHost();
    const { seen, events } = recorder();
    const handle = hostPut(fake.host)(file, events);
    const [{ request }] = fake.uploads;
    expect(request).toEqual({ uploadId: request.uploadId, path: '/out/s1.pdf', size: 10, url: file.url, headers: file.headers });
    fake.progress({ uploadId: request.uploadId, sent: 4, total: 10 });
    fake.progress({ uploadId: 'someone-else', sent: 7, total: 10 });
    fake.progress({ uploadId: request.uploadId, sent: 10, total: 10 });
    fake.uploads[0].answer({ kind: 'status', status: 201 });
    await expect(handle.done).resolves.toEqual({ kind: 'status', status: 201 });
    expect(seen).toEqual(['4/10', '10/10', 'sent']);
    expect(fake.listeners.size).toBe(0);
  });

  test('each upload has an id of its own', () => {
    const fake = fakeHost();
    hostPut(fake.host)(file, recorder().events);
    hostPut(fake.host)(file, recorder().events);
    expect(fake.uploads[0].request.uploadId).not.toBe(fake.uploads[1].request.uploadId);
  });

  test('bytes the page holds go through the other transport', () => {
    const fake = fakeHost();
    const withBytes = vi.fn<PutTransport>(() => ({ done: Promise.resolve({ kind: 'status', status: 200 }), abort() {} }));
    hostPut(fake.host, withBytes)({ url: file.url, headers: [], bytes: new Uint8Array([1]) }, recorder().events);
    expect(withBytes).toHaveBeenCalledOnce();
    expect(fake.uploads).toHaveLength(0);
  });

  test.each<[string, (f: ReturnType<typeof fakeHost>) => void, string]>([
    ['a network error', (f) => f.uploads[0].answer({ kind: 'network-error', message: 'Failure when receiving data' }), PUT_FAILED],
    ['an abort by the host', (f) => f.uploads[0].answer({ kind: 'aborted' }), PUT_ABORTED],
    ['a file the host cannot send', (f) => f.uploads[0].fail(new Error('failed to read /out/s1.pdf: not a regular file')), 'failed to read /out/s1.pdf: not a regular file'],
  ])('%s fails the PUT with its text', async (_, end, text) => {
    const fake = fakeHost();
    const result = putWithStallTimer({ put: hostPut(fake.host), timers }, file, 120_000);
    const check = expect(result).rejects.toThrow(text);
    end(fake);
    await check;
    expect(vi.getTimerCount()).toBe(0);
  });

  test('the stall timer runs on the host\'s progress: moving is never cut, silence stops the host\'s upload', async () => {
    const fake = fakeHost();
    const percents: number[] = [];
    const result = putWithStallTimer({ put: hostPut(fake.host), timers }, file, 120_000, (p) => percents.push(p));
    const check = expect(result).rejects.toThrow(PUT_STALLED);
    const id = fake.uploads[0].request.uploadId;
    for (let sent = 1; sent <= 3; sent++) {
      await vi.advanceTimersByTimeAsync(100_000);
      fake.progress({ uploadId: id, sent, total: 10 });
    }
    expect(fake.cancelled).toEqual([]);
    // The host never answers once the connection went silent: the page does not wait for it.
    await vi.advanceTimersByTimeAsync(120_000);
    await check;
    expect(fake.cancelled).toEqual([id]);
    expect(percents).toEqual([10, 20, 30]);
    expect(fake.listeners.size).toBe(0);
  });
});
