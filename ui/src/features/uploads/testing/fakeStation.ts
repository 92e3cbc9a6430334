// An in-memory station for the upload queue's tests: item folders with their records and PDFs
// (the one fake host of the UI's tests, platform/testing/fakeHost.ts), a server answering by
// path, and a storage that takes PUTs at once or when the test lets it.
import { ApiError, NetworkError, type ApiAnswer, type RequestOptions } from '@/lib/api/client';
import type { PutEvents, PutOutcome, PutRequest } from '@/lib/api/fileUpload';
import { FakeHost } from '@/platform/testing/fakeHost';
import type { UploadEvent } from '@/features/scan-engine';
import type { UploadDeps } from '../deps';

export const OUT = '/home/op/out';
export const SESSION = 'sess-1';

export const dirOf = (stage: string, stem: string) => `${OUT}/${stage}/DEC26/SEM-END/${stem}`;

export function recordOf(extra: Record<string, unknown> = {}) {
  return {
    scanning_window_format: SESSION,
    scanned_at: '2026-12-15T04:00:00.000Z',
    scanned_by: 'demo',
    result: { alignment_confidence: 0.98, fiducials: [], fields: [{ field_id: 'roll', value: '123456', flagged: false, confidence: 1, columns: [] }] },
    mask_config: { pages_to_mask: 1, total_sheets: 4, b_copy: null },
    page_count_mismatch: false,
    duplicate_count: 0,
    ...extra,
  };
}

type Answer = { status: number; body: unknown } | Error;

export function fakeStation() {
  const host = new FakeHost();
  const calls = host.calls;
  const requests: RequestOptions[] = [];
  // Each PUT with the bytes it carries (a file's as they are when the PUT starts).
  const puts: { request: PutRequest; bytes: Uint8Array; events: PutEvents; finish(o: PutOutcome): void }[] = [];
  const events: UploadEvent[] = [];
  let uuidCounter = 0;
  let putAnswer: PutOutcome | null = { kind: 'status', status: 200 };
  // Answers by request path; the default is a healthy server.
  const answers = new Map<string, Answer[]>();

  const addItem = (stem: string, record: Record<string, unknown> | string, stage = 'queue') => {
    host.item(stem, stage, typeof record === 'string' ? record : structuredClone(record)); // a copy, as a file would hold
    return dirOf(stage, stem);
  };
  const record = (stem: string, stage = 'queue') => JSON.parse(recordIn(stem, stage));
  const recordIn = (stem: string, stage: string) => {
    const item = host.items.get(stem);
    if (!item || item.stage !== stage) throw new Error(`no record of ${stem} in ${stage}`);
    return host.recordTextOf(item);
  };
  // Every file of the output tree by path: records, PDFs and masked copies.
  const files = () => {
    const all = new Map<string, string>();
    for (const item of host.items.values()) {
      const dir = dirOf(item.stage, item.stem);
      all.set(`${dir}/${item.stem}.bkl`, host.recordTextOf(item));
      all.set(`${dir}/${item.stem}.pdf`, host.fileText(`${dir}/${item.stem}.pdf`));
      if (item.masked) all.set(`${dir}/${item.stem}_masked.pdf`, host.fileText(`${dir}/${item.stem}_masked.pdf`));
    }
    return all;
  };

  // The server's side: files handed out (uuid → name) and sheets registered, with the idempotency
  // key each came with. `honourKeys` off stands for a server that ignores the key.
  const fileNames = new Map<string, string>();
  const sheets: { uuid: string; key: string | null; full_copy: string; scanned_at: string; fields: Record<string, string> }[] = [];
  let honourKeys = true;
  // Paths whose next requests are done, then answered with a lost connection.
  const lostAnswers = new Map<string, number>();

  const serve = (options: RequestOptions): Answer => {
    if (options.path === '/v1/core/upload_file/') {
      const uuid = `file-${++uuidCounter}`;
      fileNames.set(uuid, String((options.body as { file_name?: unknown })?.file_name ?? ''));
      return { status: 200, body: { data: { uuid, presigned_url: `https://storage/${uuid}` } } };
    }
    if (options.path === '/v1/digital_evaluation/scanned_answer_sheet/') {
      const body = options.body as { full_copy: string; scanned_at: string; parsed_data: { fields: { field_id: string; value: string }[] } };
      const key = (options.headers ?? []).find(([name]) => name === 'Idempotency-Key')?.[1] ?? null;
      const earlier = honourKeys && key !== null ? sheets.find((x) => x.key === key) : undefined;
      if (earlier) return { status: 200, body: { data: { uuid: earlier.uuid } } };
      const fields = Object.fromEntries(body.parsed_data.fields.map((f) => [f.field_id, f.value]));
      const sheet = { uuid: `sheet-${++uuidCounter}`, key, full_copy: body.full_copy, scanned_at: body.scanned_at, fields };
      sheets.push(sheet);
      return { status: 200, body: { data: { uuid: sheet.uuid } } };
    }
    const sameValues = (wanted: Record<string, string>) => sheets.filter((x) => Object.entries(wanted).every(([k, v]) => x.fields[k] === v));
    if (options.path.endsWith('/duplicate_check/')) {
      const wanted = (options.body as { parsed_fields: Record<string, string> }).parsed_fields;
      return { status: 200, body: { data: { duplicate_count: sameValues(wanted).length } } };
    }
    if (options.path.endsWith('/duplicates/')) {
      const wanted = JSON.parse(String(options.query?.parsed_fields)) as Record<string, string>;
      const limit = Number(options.query?.limit ?? 20);
      const page = Number(options.query?.page ?? 1);
      const rows = sameValues(wanted)
        .slice((page - 1) * limit, page * limit)
        .map((x) => ({ uuid: x.uuid, full_copy_name: fileNames.get(x.full_copy) ?? null, scanned_at: x.scanned_at, created_at: x.scanned_at }));
      return { status: 200, body: { data: { rows } } };
    }
    return { status: 404, body: { error: 'Not found' } };
  };

  const api = {
    async request<T>(options: RequestOptions): Promise<ApiAnswer<T>> {
      requests.push(options);
      await Promise.resolve();
      const queued = answers.get(options.path)?.shift();
      const answer: Answer = queued ?? serve(options);
      const lost = lostAnswers.get(options.path) ?? 0;
      if (!queued && lost > 0) {
        lostAnswers.set(options.path, lost - 1);
        throw new NetworkError('connection reset');
      }
      if (answer instanceof Error) throw answer;
      const body = answer.body as { data?: T; error?: unknown } | null;
      if (answer.status < 200 || answer.status > 299) {
        throw new ApiError(answer.status, typeof body?.error === 'string' ? body.error : 'refused', body);
      }
      return { status: answer.status, data: (body?.data ?? null) as T, bytes: new Uint8Array(), headers: [] };
    },
  };

  const bytesOf = (path: string) => new TextEncoder().encode(host.fileText(path));
  const put = (request: PutRequest, putEvents: PutEvents) => {
    let finish!: (o: PutOutcome) => void;
    const done = new Promise<PutOutcome>((r) => (finish = r));
    const bytes = request.bytes ?? bytesOf(request.path);
    puts.push({ request, bytes, events: putEvents, finish });
    if (putAnswer) {
      const outcome = putAnswer;
      queueMicrotask(() => {
        putEvents.onProgress(bytes.length, bytes.length);
        finish(outcome);
      });
    }
    return { done, abort: () => finish({ kind: 'aborted' }) };
  };

  const deps: UploadDeps = {
    host: host.commands,
    api: api as UploadDeps['api'],
    put,
    fileSize: async (path) => {
      calls.push({ command: 'fileSize', args: { path } });
      await Promise.resolve();
      const failing = host.failing.get('fileSize');
      if (failing) throw new Error(failing);
      return bytesOf(path).length;
    },
    timers: { setTimeout: (fn, ms) => setTimeout(fn, ms), clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>) },
  };

  return {
    deps,
    host,
    get files() {
      return files();
    },
    calls,
    requests,
    puts,
    events,
    receiver: (e: UploadEvent) => events.push(e),
    addItem,
    record,
    sheets,
    // A sheet already on the server, its full copy uploaded under `fileName`; answers its uuid.
    seedSheet(fileName: string, scannedAt: string, fields: Record<string, string>, key: string | null = null) {
      const fullCopy = `file-${++uuidCounter}`;
      fileNames.set(fullCopy, fileName);
      const uuid = `sheet-${++uuidCounter}`;
      sheets.push({ uuid, key, full_copy: fullCopy, scanned_at: scannedAt, fields });
      return uuid;
    },
    // The next `times` requests to a path are done by the server, and their answers lost.
    loseAnswers: (path: string, times = 1) => lostAnswers.set(path, (lostAnswers.get(path) ?? 0) + times),
    ignoreIdempotencyKeys: () => (honourKeys = false),
    // The next answers to a path, in order (then the healthy default again).
    answer: (path: string, ...list: Answer[]) => answers.set(path, [...(answers.get(path) ?? []), ...list]),
    failCommand: (command: string, text: string) => host.failing.set(command, text),
    // null: PUTs wait until the test finishes them.
    setPutAnswer: (o: PutOutcome | null) => (putAnswer = o),
    commandsNamed: (name: string) => calls.filter((c) => c.command === name),
    requestsTo: (path: string) => requests.filter((r) => r.path === path),
  };
}
