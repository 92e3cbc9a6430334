import { describe, expect, test } from 'vitest';
import { ApiError, NetworkError } from '@/lib/api/client';
import { createUploadQueue } from './uploadQueue';
import { attemptsOf, maskArgs } from './uploadItem';
import { itemPaths } from './itemPaths';
import { OUT, SESSION, dirOf, fakeStation, recordOf } from './testing/fakeStation';

const SHEET = '/v1/digital_evaluation/scanned_answer_sheet/';
const UPLOAD = '/v1/core/upload_file/';
const CHECK = `/v1/digital_evaluation/scanned_answer_sheet/by_format/${SESSION}/duplicate_check/`;

async function uploadOne(record: Record<string, unknown> | string, prepare?: (s: ReturnType<typeof fakeStation>) => void) {
  const station = fakeStation();
  prepare?.(station);
  const dir = station.addItem('s1', record);
  await createUploadQueue(station.deps).uploadItem(dir, station.receiver);
  return station;
}

test.each([
  [`${OUT}/queue/DEC26/SEM-END/s1`, { outputFolder: OUT, windowShortName: 'DEC26', formatShortName: 'SEM-END', stem: 's1' }],
  ['C:\\Scans\\out\\queue\\W\\F\\s_2026Z', { outputFolder: 'C:/Scans/out', windowShortName: 'W', formatShortName: 'F', stem: 's_2026Z' }],
  ['/queue/W/F/s/', { outputFolder: '/', windowShortName: 'W', formatShortName: 'F', stem: 's' }],
])('item paths of %s', (dir, move) => {
  const paths = itemPaths(dir);
  expect(paths.move).toEqual(move);
  expect(paths.recordPath.endsWith(`/${move.stem}/${move.stem}.bkl`)).toBe(true);
  expect(paths.pdfPath.endsWith(`/${move.stem}/${move.stem}.pdf`)).toBe(true);
});

test.each<[string, Record<string, unknown>, number]>([
  ['nothing recorded', {}, 0],
  ['an error without a count', { error: 'x' }, 1],
  ['a count', { upload_attempts: '4', error: 'x' }, 4],
  ['an empty error', { error: '' }, 0],
])('attempts so far: %s', (_, record, n) => {
  expect(attemptsOf(record)).toBe(n);
});

test.each<[string, unknown, object]>([
  ['no mask_config', undefined, { pagesToMask: 1, totalSheets: null, bCopy: null }],
  ['no pages_to_mask', { total_sheets: 4, b_copy: null }, { pagesToMask: 1, totalSheets: 4, bCopy: null }],
  ['a B copy', { pages_to_mask: 2, total_sheets: null, b_copy: { pages_to_mask: 0.5, mask_position: 'bottom', pages_per_b_copy: 3 } },
    { pagesToMask: 2, totalSheets: null, bCopy: { pagesToMask: 0.5, maskPosition: 'bottom', pagesPerBCopy: 3 } }],
])('mask arguments with %s', (_, config, args) => {
  expect(maskArgs('/x/s.pdf', config as never)).toEqual({ pdfPath: '/x/s.pdf', ...args });
});

describe('stages', () => {
  test('a fresh item: masked copy, full copy, registration, completed; what is in flight kept before it is sent', async () => {
    const station = await uploadOne(recordOf());
    expect(station.commandsNamed('mask_queue_item')[0].args).toEqual({
      pdfPath: `${dirOf('queue', 's1')}/s1.pdf`, pagesToMask: 1, totalSheets: 4, bCopy: null, sizes: true,
    });
    // The sizes came with the masking.
    expect(station.commandsNamed('fileSize')).toHaveLength(0);
    expect(station.requestsTo(UPLOAD).map((r) => (r.body as { file_name: string }).file_name)).toEqual(['s1_masked.pdf', 's1.pdf']);
    // Each copy is sent from its path, announced with the size the host measured.
    expect(station.puts.map((p) => [p.request.path, (p.request.headers[0] ?? [])[1]])).toEqual([
      [`${dirOf('queue', 's1')}/s1_masked.pdf`, 'application/pdf'], [`${dirOf('queue', 's1')}/s1.pdf`, 'application/pdf'],
    ]);
    expect(station.requestsTo(UPLOAD).map((r) => (r.body as { content_length: number }).content_length)).toEqual(
      station.puts.map((p) => p.bytes.length),
    );
    expect(station.requestsTo(SHEET)[0].body).toEqual({
      full_copy: 'file-2', masked_copy: 'file-1', parsed_data: recordOf().result, scanning_window_format: SESSION,
      scanned_at: '2026-12-15T04:00:00.000Z',
    });
    // Both addresses are kept (one write) before the first PUT, the key with the copies' uuids
    // before the registration is sent, and the sheet's uuid with the move.
    const writes = station.commandsNamed('write_json_field').map((c) => ({ [String(c.args.key)]: c.args.value, ...(c.args.fields as object) }));
    expect(writes).toEqual([
      { masked_copy_upload: 'file-1 https://storage/file-1', full_copy_upload: 'file-2 https://storage/file-2' },
      { registration_key: expect.stringMatching(/^file-2\.[0-9a-f]{8}$/), masked_copy_uuid: 'file-1', full_copy_uuid: 'file-2' },
    ]);
    expect(station.commandsNamed('move_queue_item_to_completed')[0].args.fields).toEqual({ sheet_uuid: 'sheet-3' });
    const order = station.calls.map((c) => c.command).filter((c) => c !== 'fileSize');
    expect(order).toEqual(['read_json', 'mask_queue_item', 'write_json_field', 'write_json_field', 'move_queue_item_to_completed']);
    expect(station.puts).toHaveLength(2);
    expect(station.requestsTo(SHEET)[0].headers).toEqual([['Idempotency-Key', station.record('s1', 'completed').registration_key]]);
    expect(station.record('s1', 'completed')).toMatchObject({ masked_copy_uuid: 'file-1', full_copy_uuid: 'file-2', sheet_uuid: 'sheet-3' });
    expect(station.events.map((e) => `${e.status} ${e.percent}`)).toEqual([
      'uploading 45', 'uploading 45', 'uploading 90', 'uploading 90', 'done 100',
    ]);
    // The bytes that went up are the files' own.
    expect(new TextDecoder().decode(station.puts[1].bytes)).toBe('%PDF s1');
  });

  test.each<[string, Record<string, unknown>, string[], number]>([
    ['masked copy up, full copy failed before', { masked_copy_uuid: 'm', error: 'presigned PUT stalled', upload_attempts: '1' }, ['s1.pdf'], 45],
    ['both copies up', { masked_copy_uuid: 'm', full_copy_uuid: 'f' }, [], 45],
    ['accepted again after a refusal: only the details', { masked_copy_uuid: 'm', full_copy_uuid: 'f', server_rejection: '' }, [], 45],
  ])('resumes where it stopped: %s', async (_, done, uploaded, firstPercent) => {
    const station = await uploadOne(recordOf(done));
    expect(station.commandsNamed('mask_queue_item')).toHaveLength(done.masked_copy_uuid ? 0 : 1);
    expect(station.requestsTo(UPLOAD).map((r) => (r.body as { file_name: string }).file_name)).toEqual(uploaded);
    expect(station.events[0].percent).toBe(firstPercent);
    expect(station.requestsTo(SHEET)[0].body).toMatchObject({ masked_copy: 'm', full_copy: done.full_copy_uuid ?? 'file-1' });
    expect(station.events.at(-1)).toEqual({ stem: 's1', percent: 100, status: 'done', error: null });
  });

  test('a job begun with the record the item was filed with reads nothing back', async () => {
    const station = fakeStation();
    const dir = station.addItem('s1', recordOf());
    await createUploadQueue(station.deps).uploadItem(dir, station.receiver, { recordText: JSON.stringify(recordOf()) });
    expect(station.commandsNamed('read_json')).toHaveLength(0);
    expect(station.record('s1', 'completed')).toMatchObject({ masked_copy_uuid: 'file-1', full_copy_uuid: 'file-2', sheet_uuid: 'sheet-3' });
  });

  test('registered but not moved (the app closed): only the move is left', async () => {
    const station = await uploadOne(recordOf({ masked_copy_uuid: 'm', full_copy_uuid: 'f', sheet_uuid: 's' }));
    expect(station.requests).toHaveLength(0);
    expect(station.commandsNamed('move_queue_item_to_completed')).toHaveLength(1);
  });

  test('progress while the files go up: 0.45 of each file\'s percentage, after 45 for the full copy', async () => {
    const station = fakeStation();
    station.setPutAnswer(null);
    const dir = station.addItem('s1', recordOf());
    const job = createUploadQueue(station.deps).uploadItem(dir, station.receiver);
    const until = async (n: number) => {
      while (station.puts.length < n) await new Promise((r) => setTimeout(r, 0));
    };
    await until(1);
    station.puts[0].events.onProgress(1, 3); // 33 % → 15
    station.puts[0].events.onProgress(3, 3); // 100 % → 45
    station.puts[0].finish({ kind: 'status', status: 200 });
    await until(2);
    station.puts[1].events.onProgress(1, 2); // 50 % → 67.5 → 68
    station.puts[1].finish({ kind: 'status', status: 200 });
    await job;
    expect(station.events.map((e) => e.percent)).toEqual([15, 45, 45, 68, 90, 100]);
  });
});

describe('refusals and failures', () => {
  test.each<[string, unknown, string]>([
    ['a text', { error: 'Roll number 123456 is not enrolled' }, 'Roll number 123456 is not enrolled'],
    ['an object', { error: { roll: ['Unknown roll number'] } }, 'roll: Unknown roll number'],
    ['a list', { error: ['Sheet already registered'] }, 'Sheet already registered'],
    ['no words', { detail: 'x' }, 'The server refused it (status 409).'],
  ])('409 with %s: back to review with the server\'s words, not an attempt', async (_, body, text) => {
    const station = await uploadOne(recordOf({ upload_attempts: '2', error: 'earlier' }), (s) =>
      s.answer(SHEET, { status: 409, body }),
    );
    expect(station.record('s1', 'pending')).toMatchObject({ server_rejection: text, upload_attempts: '2', error: 'earlier' });
    expect(station.events.at(-1)).toEqual({ stem: 's1', percent: 0, status: 'returned', error: text });
  });

  test.each([400, 418, 422])('%i is a refusal too', async (status) => {
    const station = await uploadOne(recordOf(), (s) => s.answer(SHEET, { status, body: { error: 'No' } }));
    expect(station.record('s1', 'pending').server_rejection).toBe('No');
  });

  test.each<[string, (s: ReturnType<typeof fakeStation>) => void, string, string]>([
    ['500 on the registration', (s) => s.answer(SHEET, { status: 500, body: { error: 'boom' } }), 'scanned-answer-sheet request returned no data', '1'],
    ['a registration without uuid', (s) => s.answer(SHEET, { status: 200, body: { data: {} } }), 'scanned-answer-sheet request returned no data', '1'],
    ['the server unreachable', (s) => s.answer(UPLOAD, new NetworkError('connection refused')), 'connection refused', '1'],
    ['no upload address', (s) => s.answer(UPLOAD, new ApiError(503, 'x', null)), 'upload-file request returned no data', '1'],
    ['a storage refusal', (s) => s.setPutAnswer({ kind: 'status', status: 403 }), 'presigned PUT failed with status 403', '1'],
    ['masking failing', (s) => s.failCommand('mask_queue_item', 'failed to load pdf: damaged'), 'failed to load pdf: damaged', '1'],
    ['masking that answers no sizes, and a copy the host cannot send', (s) => {
      s.deps.host = { ...s.deps.host, mask_queue_item: async (args) => (await s.host.commands.mask_queue_item({ ...args, sizes: false })) };
      s.failCommand('fileSize', 'failed to read /x/s1_masked.pdf: not a regular file');
    }, 'failed to read /x/s1_masked.pdf: not a regular file', '1'],
    ['the move failing', (s) => s.failCommand('move_queue_item_to_completed', 'failed to create completed folder: denied'), 'failed to create completed folder: denied', '1'],
  ])('%s: a failed attempt, recorded, the copy stays queued', async (_, prepare, error, attempts) => {
    const station = await uploadOne(recordOf(), prepare);
    expect(station.record('s1')).toMatchObject({ error, upload_attempts: attempts });
    expect(station.events.at(-1)).toEqual({ stem: 's1', percent: 0, status: 'failed', error });
  });

  test('a failed attempt keeps the stages it finished with its error: the next one starts after them', async () => {
    const station = fakeStation();
    const dir = station.addItem('s1', recordOf());
    station.setPutAnswer(null);
    const queue = createUploadQueue(station.deps);
    const first = queue.uploadItem(dir, station.receiver);
    const until = async (n: number) => {
      while (station.puts.length < n) await new Promise((r) => setTimeout(r, 0));
    };
    await until(1);
    station.puts[0].finish({ kind: 'status', status: 200 });
    await until(2);
    station.puts[1].finish({ kind: 'status', status: 500 });
    await first;
    expect(station.record('s1')).toMatchObject({ masked_copy_uuid: 'file-1', error: 'presigned PUT failed with status 500', upload_attempts: '1' });
    station.setPutAnswer({ kind: 'status', status: 200 });
    station.events.length = 0;
    await queue.uploadItem(dir, station.receiver);
    expect(station.commandsNamed('mask_queue_item')).toHaveLength(1);
    expect(station.puts.slice(2).map((p) => p.request.url)).toEqual(['https://storage/file-2']);
    expect(station.events[0].percent).toBe(45);
    expect(station.record('s1', 'completed')).toMatchObject({ masked_copy_uuid: 'file-1', full_copy_uuid: 'file-2' });
  });

  test('attempts count on from the record; a record that cannot be read still counts one', async () => {
    const again = await uploadOne(recordOf({ error: 'old' }), (s) => s.answer(SHEET, { status: 500, body: {} }));
    expect(again.record('s1').upload_attempts).toBe('2');
    const broken = await uploadOne('{not json');
    expect(broken.events.at(-1)?.status).toBe('failed');
    expect(broken.commandsNamed('write_json_field').map((c) => c.args.key)).toEqual(['error', 'upload_attempts']);
  });

  test('failing writes of error and attempts are ignored: the job still ends as failed', async () => {
    const station = await uploadOne(recordOf(), (s) => {
      s.answer(SHEET, { status: 500, body: {} });
      s.failCommand('write_json_field', 'failed to write');
    });
    expect(station.events.at(-1)).toMatchObject({ status: 'failed', error: 'failed to write' });
  });
});

describe('a copy queued without its duplicate check', () => {
  const unchecked = recordOf({ duplicate_unchecked: true });

  test('a match sends it back to review as a duplicate before anything goes up', async () => {
    const station = await uploadOne(unchecked, (s) => s.answer(CHECK, { status: 200, body: { data: { duplicate_count: 2 } } }));
    expect(station.requestsTo(CHECK)[0].body).toEqual({ parsed_fields: { roll: '123456' } });
    expect(station.puts).toHaveLength(0);
    expect(station.requestsTo(SHEET)).toHaveLength(0);
    const record = station.record('s1', 'pending');
    expect(record.duplicate_count).toBe(2);
    expect(record).not.toHaveProperty('duplicate_unchecked');
    expect(record).not.toHaveProperty('upload_attempts');
    expect(station.events.at(-1)).toMatchObject({ status: 'returned', error: 'Same IDs as a copy already uploaded' });
  });

  test('no match: uploaded as usual (the mark stays until it is registered)', async () => {
    const station = await uploadOne(unchecked);
    expect(station.record('s1', 'completed')).toMatchObject({ sheet_uuid: 'sheet-3', duplicate_unchecked: true });
  });

  test('the check failing again: a failed attempt, nothing registered unchecked', async () => {
    const station = await uploadOne(unchecked, (s) => s.answer(CHECK, new NetworkError('offline')));
    expect(station.requestsTo(SHEET)).toHaveLength(0);
    expect(station.record('s1')).toMatchObject({ error: 'the duplicate check could not be made', upload_attempts: '1' });
  });

  test('records without the mark are registered without a check', async () => {
    const station = await uploadOne(recordOf());
    expect(station.requestsTo(CHECK)).toHaveLength(0);
  });
});

describe('registered exactly once', () => {
  const AT = recordOf().scanned_at;
  const LIST = `/v1/digital_evaluation/scanned_answer_sheet/by_format/${SESSION}/duplicates/`;
  const filesUp = { masked_copy_uuid: 'm', full_copy_uuid: 'f' };
  // A registration that was sent (its key kept) but whose answer never came.
  const sentOnce = { ...filesUp, registration_key: 'f.0000abcd' };

  test.each([
    ['a server that honours the key', false],
    ['a server that ignores it', true],
  ])('an answer lost after the registration, with %s: the next attempt takes the sheet the server made', async (_, ignores) => {
    const station = fakeStation();
    if (ignores) station.ignoreIdempotencyKeys();
    station.loseAnswers(SHEET);
    const dir = station.addItem('s1', recordOf());
    const queue = createUploadQueue(station.deps);
    await queue.uploadItem(dir, station.receiver);
    expect(station.record('s1')).toMatchObject({ error: 'connection reset', upload_attempts: '1' });
    await queue.uploadItem(dir, station.receiver);
    expect(station.sheets).toHaveLength(1);
    expect(station.record('s1', 'completed').sheet_uuid).toBe(station.sheets[0].uuid);
    expect(station.requestsTo(SHEET)).toHaveLength(1);
  });

  test.each<[string, (s: ReturnType<typeof fakeStation>) => string | null, number]>([
    ['the server has it (the page closed while it was in flight)', (s) => s.seedSheet('s1.pdf', AT, { roll: '123456' }), 0],
    ['the server never got it', () => null, 1],
    ['only another scan of the same booklet has these values', (s) => (s.seedSheet('s1.pdf', '2026-12-15T05:00:00.000Z', { roll: '123456' }), null), 1],
    ['only another file of the same time has them', (s) => (s.seedSheet('other.pdf', AT, { roll: '123456' }), null), 1],
  ])('a registration kept as sent and %s', async (_, seed, posts) => {
    let own: string | null = null;
    const station = await uploadOne(recordOf(sentOnce), (s) => (own = seed(s)));
    expect(station.requestsTo(LIST)[0].query).toMatchObject({ parsed_fields: '{"roll":"123456"}' });
    expect(station.requestsTo(SHEET)).toHaveLength(posts);
    const done = station.record('s1', 'completed');
    if (own) expect(done.sheet_uuid).toBe(own);
    else expect(station.sheets.map((x) => x.uuid)).toContain(done.sheet_uuid);
  });

  test('the list cannot be had: a failed attempt, nothing registered blindly', async () => {
    const station = await uploadOne(recordOf(sentOnce), (s) => s.answer(LIST, new NetworkError('offline')));
    expect(station.requestsTo(SHEET)).toHaveLength(0);
    expect(station.record('s1')).toMatchObject({ error: 'the earlier registration of this sheet could not be looked up', upload_attempts: '1' });
  });

  test('a copy queued without its duplicate check is not sent to review as a duplicate of its own registration', async () => {
    const station = await uploadOne(recordOf({ ...sentOnce, duplicate_unchecked: true }), (s) => s.seedSheet('s1.pdf', AT, { roll: '123456' }));
    expect(station.requestsTo(CHECK)).toHaveLength(0);
    expect(station.record('s1', 'completed').sheet_uuid).toBe(station.sheets[0].uuid);
    expect(station.sheets).toHaveLength(1);
  });

  test('a refusal forgets the key: the copy accepted again with corrected values is a new request', async () => {
    const station = await uploadOne(recordOf(filesUp), (s) => s.answer(SHEET, { status: 409, body: { error: 'No' } }));
    const record = station.record('s1', 'pending');
    expect(record.registration_key).toBe('');
    const again = fakeStation();
    const corrected = { ...recordOf(filesUp), result: { ...recordOf().result, fields: [{ ...recordOf().result.fields[0], value: '654321' }] } };
    await createUploadQueue(again.deps).uploadItem(again.addItem('s1', corrected), again.receiver);
    expect(again.record('s1', 'completed').registration_key).not.toBe(station.requestsTo(SHEET)[0].headers?.[0][1]);
  });
});

describe('a file whose PUT began in an earlier attempt', () => {
  test('goes again to the address it had and keeps its uuid', async () => {
    const station = await uploadOne(recordOf({ masked_copy_upload: 'file-9 http://storage/file-9' }));
    expect(station.requestsTo(UPLOAD).map((r) => (r.body as { file_name: string }).file_name)).toEqual(['s1.pdf']);
    expect(station.puts[0].request.url).toBe('http://storage/file-9');
    expect(station.record('s1', 'completed').masked_copy_uuid).toBe('file-9');
  });

  test('an address the storage no longer takes: a new one', async () => {
    const station = fakeStation();
    const dir = station.addItem('s1', recordOf({ masked_copy_uuid: 'm', full_copy_upload: 'file-9 http://storage/file-9' }));
    station.setPutAnswer(null);
    const job = createUploadQueue(station.deps).uploadItem(dir, station.receiver);
    const until = async (n: number) => {
      while (station.puts.length < n) await new Promise((r) => setTimeout(r, 0));
    };
    await until(1);
    station.puts[0].finish({ kind: 'status', status: 403 });
    await until(2);
    station.puts[1].finish({ kind: 'status', status: 200 });
    await job;
    expect(station.puts.map((p) => p.request.url)).toEqual(['http://storage/file-9', 'https://storage/file-1']);
    expect(station.record('s1', 'completed').full_copy_uuid).toBe('file-1');
  });
});

describe('a page closed at any step of the chain', () => {
  const REGISTER = '/v1/digital_evaluation/scanned_answer_sheet/';
  const never = () => new Promise<never>(() => {});
  const until = async (done: () => boolean) => {
    for (let i = 0; i < 200 && !done(); i++) await new Promise((r) => setTimeout(r, 0));
    expect(done()).toBe(true);
  };
  type Station = ReturnType<typeof fakeStation>;
  // Each case runs the first page's job until it stands where the page closes (it never goes on),
  // then a second page uploads the same item.
  test.each<[string, (s: Station) => Promise<void>]>([
    ['while the masked copy goes up', async (s) => {
      s.setPutAnswer(null);
      await until(() => s.puts.length === 1);
    }],
    ['while the full copy goes up, the masked one done but its uuid not written yet', async (s) => {
      s.setPutAnswer(null);
      await until(() => s.puts.length === 1);
      s.puts[0].finish({ kind: 'status', status: 200 });
      await until(() => s.puts.length === 2);
    }],
    ['after the registration was sent, before its answer', async (s) => {
      const request = s.deps.api.request;
      s.deps.api = { request: async (o) => (o.path === REGISTER ? (await request(o), never()) : request(o)) } as Station['deps']['api'];
      await until(() => s.sheets.length === 1);
    }],
    ['registered, before the move that writes the sheet\'s uuid', async (s) => {
      s.host.gate = (command) => (command === 'move_queue_item_to_completed' ? never() : undefined);
      await until(() => s.commandsNamed('move_queue_item_to_completed').length === 1);
    }],
  ])('%s: the next page finishes it with each copy under its first uuid and the sheet registered once', async (_, closeAt) => {
    const station = fakeStation();
    const dir = station.addItem('s1', recordOf());
    const deps = { ...station.deps };
    void createUploadQueue(station.deps).uploadItem(dir, station.receiver);
    await closeAt(station);
    // The next page: the station as it was, the first job gone for good.
    station.setPutAnswer({ kind: 'status', status: 200 });
    station.host.gate = null;
    await createUploadQueue(deps).uploadItem(dir, station.receiver);
    const record = station.record('s1', 'completed');
    expect(record).toMatchObject({ masked_copy_uuid: 'file-1', full_copy_uuid: 'file-2' });
    expect(station.sheets).toHaveLength(1);
    expect(record.sheet_uuid).toBe(station.sheets[0].uuid);
    expect(station.requestsTo(UPLOAD)).toHaveLength(2); // no new address: every PUT went to the first ones
    expect(new Set(station.puts.map((p) => p.request.url))).toEqual(new Set(['https://storage/file-1', 'https://storage/file-2']));
    expect(station.events.at(-1)?.status).toBe('done');
  });
});
