import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { ApiError, NetworkError, type ApiClient, type RequestOptions } from './client';
import {
  contentDisposition,
  fileNameOf,
  uploadFile,
  uploadAddressAllowed,
  UPLOAD_ADDRESS_REFUSED,
  type FileUploadDeps,
  type PutEvents,
  type PutOutcome,
  type PutRequest,
} from './fileUpload';

describe('Content-Disposition', () => {
  test.each([
    ['sheet.pdf', `inline; filename="sheet.pdf"; filename*=UTF-8''sheet.pdf`],
    ['roll 12 (b).pdf', `inline; filename="roll 12 (b).pdf"; filename*=UTF-8''roll%2012%20%28b%29.pdf`],
    [`it's*.pdf`, `inline; filename="it's*.pdf"; filename*=UTF-8''it%27s%2A.pdf`],
    ['a"b\\c.pdf', `inline; filename="a_b_c.pdf"; filename*=UTF-8''a%22b%5Cc.pdf`],
    // NFKC first: the ligature "ﬁ" becomes "fi", full-width digits become ASCII digits.
    ['ﬁle１.pdf', `inline; filename="file1.pdf"; filename*=UTF-8''%EF%AC%81le%EF%BC%91.pdf`],
    // Outside printable ASCII: one "_" per character, also for characters beyond the BMP.
    ['परीक्षा.pdf', `inline; filename="_______.pdf"; filename*=UTF-8''%E0%A4%AA%E0%A4%B0%E0%A5%80%E0%A4%95%E0%A5%8D%E0%A4%B7%E0%A4%BE.pdf`],
    ['📄 tab\t.pdf', `inline; filename="_ tab_.pdf"; filename*=UTF-8''%F0%9F%93%84%20tab%09.pdf`],
    ['a!~-_.pdf', `inline; filename="a!~-_.pdf"; filename*=UTF-8''a!~-_.pdf`],
  ])('%j', (name, header) => {
    expect(contentDisposition(name)).toBe(header);
  });
});

test.each([
  ['/out/queue/W/F/s/s.pdf', 's.pdf'],
  ['C:\\out\\queue\\s_masked.pdf', 's_masked.pdf'],
  ['C:\\out/mixed\\x.pdf', 'x.pdf'],
  ['plain.pdf', 'plain.pdf'],
])('file name of %s', (path, name) => {
  expect(fileNameOf(path)).toBe(name);
});

// A storage PUT that the test drives by hand.
function fakeStorage() {
  const puts: { request: PutRequest; events: PutEvents; finish(o: PutOutcome): void; aborted: boolean }[] = [];
  const put = (request: PutRequest, events: PutEvents) => {
    let finish!: (o: PutOutcome) => void;
    const done = new Promise<PutOutcome>((r) => (finish = r));
    const entry = { request, events, finish, aborted: false };
    puts.push(entry);
    return {
      done,
      abort() {
        entry.aborted = true;
        finish({ kind: 'aborted' });
      },
    };
  };
  return { puts, put };
}

function setup(answer: (opts: RequestOptions) => Promise<unknown> = async () => ({ data: { uuid: 'u-1', presigned_url: 'https://s/storage/u-1?signature=x' } })) {
  const storage = fakeStorage();
  const sent: RequestOptions[] = [];
  const deps: FileUploadDeps = {
    api: {
      request: (async (opts: RequestOptions) => {
        sent.push(opts);
        return answer(opts);
      }) as ApiClient['request'],
    },
    put: storage.put,
    timers: { setTimeout: (fn, ms) => setTimeout(fn, ms), clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>) },
  };
  return { deps, sent, ...storage };
}

const pdf = { bytes: new Uint8Array([1, 2, 3, 4, 5]), fileName: 'roll 7.pdf', contentType: 'application/pdf', purpose: 'scanned_answer_sheet' };
const flush = () => vi.advanceTimersByTimeAsync(0);

describe('uploadFile', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  test('asks for an address with the byte count, PUTs the bytes with both headers, answers the uuid', async () => {
    const { deps, sent, puts } = setup();
    const progress: number[] = [];
    const result = uploadFile(pdf, { onProgress: (p) => progress.push(p) }, deps);
    await flush();
    expect(sent).toEqual([
      {
        method: 'POST',
        path: '/v1/core/upload_file/',
        body: { purpose: 'scanned_answer_sheet', content_length: 5, content_type: 'application/pdf', file_name: 'roll 7.pdf' },
        silent: true,
      },
    ]);
    expect(puts[0].request).toEqual({
      url: 'https://s/storage/u-1?signature=x',
      bytes: pdf.bytes,
      headers: [
        ['Content-Type', 'application/pdf'],
        ['Content-Disposition', `inline; filename="roll 7.pdf"; filename*=UTF-8''roll%207.pdf`],
      ],
    });
    puts[0].events.onProgress(1, 3);
    puts[0].events.onProgress(2, null); // total unknown: nothing reported
    puts[0].events.onProgress(3, 3);
    puts[0].finish({ kind: 'status', status: 200 });
    await expect(result).resolves.toBe('u-1');
    expect(progress).toEqual([33, 100]);
  });

  test('a file on disk is announced with its measured size and handed to the PUT by its path', async () => {
    const { deps, sent, puts } = setup();
    const result = uploadFile({ ...pdf, bytes: undefined, path: '/out/queue/W/F/s/s.pdf', size: 37_000_000 }, {}, deps);
    await flush();
    expect((sent[0].body as { content_length: number }).content_length).toBe(37_000_000);
    expect(puts[0].request).toMatchObject({ path: '/out/queue/W/F/s/s.pdf', size: 37_000_000 });
    expect(puts[0].request.bytes).toBeUndefined();
    puts[0].finish({ kind: 'status', status: 200 });
    await expect(result).resolves.toBe('u-1');
  });

  test.each<[string, PutOutcome, string]>([
    ['a status outside 2xx', { kind: 'status', status: 403 }, 'presigned PUT failed with status 403'],
    ['a 3xx status', { kind: 'status', status: 304 }, 'presigned PUT failed with status 304'],
    ['a network error', { kind: 'network-error' }, 'presigned PUT failed'],
    ['an abort', { kind: 'aborted' }, 'presigned PUT aborted'],
  ])('the PUT fails on %s', async (_, outcome, message) => {
    const { deps, puts } = setup();
    const result = uploadFile(pdf, {}, deps);
    const check = expect(result).rejects.toThrow(message);
    await flush();
    puts[0].finish(outcome);
    await check;
  });

  test.each<[string, () => Promise<unknown>, string | undefined, string]>([
    ['a refusal', () => Promise.reject(new ApiError(500, 'Something went wrong', null)), undefined, 'upload-file request returned no data'],
    ['an empty payload', async () => ({ data: null }), undefined, 'upload-file request returned no data'],
    ['a payload without address', async () => ({ data: { uuid: 'u' } }), undefined, 'upload-file request returned no data'],
    ['a refusal, with the caller\'s text', () => Promise.reject(new ApiError(422, 'x', null)), 'Could not start upload', 'Could not start upload'],
    ['an unreachable server', () => Promise.reject(new NetworkError('connection refused')), undefined, 'connection refused'],
  ])('no address after %s', async (_, answer, noAddressMessage, message) => {
    const { deps, puts } = setup(answer);
    await expect(uploadFile(pdf, { noAddressMessage }, deps)).rejects.toThrow(message);
    expect(puts).toHaveLength(0);
  });
});

describe('presigned upload addresses', () => {
  test.each([
    ['https storage', 'https://files.institution.invalid/b/u-1?sig=x', 'https://erp.institution.invalid', true],
    ['http in the production build', 'http://files.institution.invalid/u-1', 'https://erp.institution.invalid', false],
    ["the demo server's own", 'http://localhost:8806/storage/u-1?sig=x', 'http://localhost:8806', true],
    ['another loopback port', 'http://localhost:8807/storage/u-1', 'http://localhost:8806', false],
    ['another name of the same machine', 'http://127.0.0.1:8806/storage/u-1', 'http://localhost:8806', false],
    ['another host over http', 'http://evil.invalid/u-1', 'http://localhost:8806', false],
    ['a file address', 'file:///etc/passwd', 'http://localhost:8806', false],
    ['no address', 'storage/u-1', 'http://localhost:8806', false],
  ])('%s', (_, address, server, allowed) => {
    expect(uploadAddressAllowed(address, server)).toBe(allowed);
  });

  test('a refused address is never sent to', async () => {
    const { deps, puts } = setup(async () => ({ data: { uuid: 'u-1', presigned_url: 'http://localhost:9/storage/u-1' } }));
    await expect(uploadFile(pdf, {}, { ...deps, serverBaseUrl: 'http://localhost:8806' })).rejects.toThrow(UPLOAD_ADDRESS_REFUSED);
    expect(puts).toHaveLength(0);
  });
});

describe('stall timer', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  test('a silent PUT is aborted 120 s after the send and fails as stalled', async () => {
    const { deps, puts } = setup();
    const result = uploadFile(pdf, {}, deps);
    const check = expect(result).rejects.toThrow('presigned PUT stalled');
    await flush();
    await vi.advanceTimersByTimeAsync(119_999);
    expect(puts[0].aborted).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(puts[0].aborted).toBe(true);
    await check;
  });

  test('each progress event and the end of the body restart it: a slow but moving PUT is never cut', async () => {
    const { deps, puts } = setup();
    const result = uploadFile(pdf, {}, deps);
    await flush();
    for (let i = 1; i <= 5; i++) {
      await vi.advanceTimersByTimeAsync(100_000);
      puts[0].events.onProgress(i, 5);
    }
    await vi.advanceTimersByTimeAsync(100_000);
    puts[0].events.onSent();
    await vi.advanceTimersByTimeAsync(119_000); // the storage takes its time to answer
    expect(puts[0].aborted).toBe(false);
    puts[0].finish({ kind: 'status', status: 201 });
    await expect(result).resolves.toBe('u-1');
    expect(vi.getTimerCount()).toBe(0);
  });

  test('silence after the body was sent in full still counts', async () => {
    const { deps, puts } = setup();
    const result = uploadFile(pdf, { stallMs: 1000 }, deps);
    const check = expect(result).rejects.toThrow('presigned PUT stalled');
    await flush();
    puts[0].events.onSent();
    await vi.advanceTimersByTimeAsync(1000);
    await check;
  });

  test.each<[string, PutOutcome]>([
    ['success', { kind: 'status', status: 200 }],
    ['a failed status', { kind: 'status', status: 500 }],
    ['a network error', { kind: 'network-error' }],
  ])('the timer stops at %s', async (_, outcome) => {
    const { deps, puts } = setup();
    const result = uploadFile(pdf, {}, deps).catch(() => {});
    await flush();
    puts[0].finish(outcome);
    await result;
    expect(vi.getTimerCount()).toBe(0);
  });

  test('without a stall timer a PUT may stay silent', async () => {
    const { deps, puts } = setup();
    const result = uploadFile(pdf, { stallMs: null }, deps);
    await flush();
    expect(vi.getTimerCount()).toBe(0);
    await vi.advanceTimersByTimeAsync(10 * 60_000);
    expect(puts[0].aborted).toBe(false);
    puts[0].finish({ kind: 'status', status: 200 });
    await expect(result).resolves.toBe('u-1');
  });
});
