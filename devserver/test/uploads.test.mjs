// Storage and sheet registration as strict as a real server, and the faults the upload tests inject.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { signedInStandIn } from '../testing/standIn.mjs';

const SESSION = 'd0000000-0000-4000-8000-000000000001';
const SHEETS = '/v1/digital_evaluation/scanned_answer_sheet/';

const stand = signedInStandIn();
const call = stand.call;

const announce = (bytes, extra = {}) =>
  call('POST', '/v1/core/upload_file/', {
    purpose: 'scanned_answer_sheet', content_length: bytes.length, content_type: 'application/pdf', file_name: 'a.pdf', ...extra,
  });

const put = (url, body, type = 'application/pdf') =>
  fetch(url, { method: 'PUT', headers: { 'Content-Type': type, Origin: 'http://127.0.0.1:9' }, body });

async function upload(bytes) {
  const made = await announce(bytes);
  assert.equal((await put(made.json.data.presigned_url, bytes)).status, 200);
  return made.json.data.uuid;
}

const uploads = async () => (await call('GET', '/__control/uploads')).json.data;
const sha = (bytes) => createHash('sha256').update(bytes).digest('hex');
const fields = (roll) => ({ fields: [{ field_id: 'roll_number', value: roll }, { field_id: 'booklet', value: '77' }] });
const sheet = (full, masked, extra = {}) => ({
  full_copy: full, masked_copy: masked, parsed_data: fields('123456'), scanning_window_format: SESSION,
  scanned_at: '2026-12-15T04:00:00.000Z', ...extra,
});

describe('storage', () => {
  test('the announcement is checked field by field', async () => {
    const refused = await call('POST', '/v1/core/upload_file/', { purpose: '', content_length: -1, content_type: 'pdf' });
    assert.equal(refused.status, 400);
    assert.deepEqual(Object.keys(refused.json.error).sort(), ['content_length', 'content_type', 'file_name', 'purpose']);
  });

  test('a PUT is refused unless signed, in time, of the announced type and length; the bytes are kept', async () => {
    const bytes = Buffer.from('%PDF-1.7 four');
    const made = await announce(bytes);
    const url = made.json.data.presigned_url;
    const preflight = await fetch(url, { method: 'OPTIONS', headers: { Origin: 'http://127.0.0.1:9' } });
    assert.equal(preflight.status, 204);
    assert.equal(preflight.headers.get('access-control-allow-origin'), 'http://127.0.0.1:9');
    assert.match(preflight.headers.get('access-control-allow-headers'), /Content-Disposition/);
    const cases = [
      ['another signature', put(url.replace(/signature=\w+/, 'signature=0'), bytes), 403],
      ['another expiry', put(url.replace(/expires=\d+/, 'expires=99999999999999'), bytes), 403],
      ['another type', put(url, bytes, 'application/octet-stream'), 403],
      ['a byte short', put(url, bytes.subarray(1)), 400],
      ['a byte more', put(url, Buffer.concat([bytes, Buffer.from('!')])), 400],
    ];
    for (const [what, answer, status] of cases) assert.equal((await answer).status, status, what);
    const good = await put(url, bytes);
    assert.equal(good.status, 200);
    assert.equal(good.headers.get('access-control-allow-origin'), 'http://127.0.0.1:9');
    const [file] = (await uploads()).files.filter((f) => f.uuid === made.json.data.uuid);
    assert.equal(file.sha256, sha(bytes));
    assert.equal(file.puts, 3); // the type check refuses before the body counts; the length checks count
    assert.deepEqual(Buffer.from(await (await fetch(url)).arrayBuffer()), bytes);
  });

  test('an address expires after uploadUrlLifeMs', async () => {
    await call('POST', '/__control/settings', { uploadUrlLifeMs: 0 });
    const bytes = Buffer.from('%PDF');
    const made = await announce(bytes);
    await new Promise((r) => setTimeout(r, 5));
    const answer = await put(made.json.data.presigned_url, bytes);
    assert.equal(answer.status, 403);
    assert.equal((await answer.json()).error, 'Request has expired');
  });
});

describe('sheet registration', () => {
  test('refused with field errors unless both files went up and the values and time are given', async () => {
    const full = await upload(Buffer.from('%PDF full'));
    const announced = (await announce(Buffer.from('x'))).json.data.uuid;
    const cases = [
      [sheet(full, '00000000-0000-4000-8000-000000000000'), ['masked_copy']],
      [sheet(full, announced), ['masked_copy']],
      [sheet(full, full), ['non_field_errors']],
      [sheet(full, announced, { parsed_data: { fields: [{ field_id: 'roll_number' }] } }), ['masked_copy', 'parsed_data']],
      [sheet(full, announced, { scanned_at: 'yesterday', scanning_window_format: 'x' }), ['masked_copy', 'scanned_at', 'scanning_window_format']],
    ];
    for (const [body, keys] of cases) {
      const answer = await call('POST', SHEETS, body);
      assert.equal(answer.status, 400, JSON.stringify(body));
      assert.deepEqual(Object.keys(answer.json.error).sort(), keys);
    }
    assert.equal((await uploads()).sheets.length, 0);
  });

  test('registered sheets are counted and found by the duplicate check; duplicates may be refused', async () => {
    const body = sheet(await upload(Buffer.from('%PDF 1')), await upload(Buffer.from('%PDF 2')));
    const registered = await call('POST', SHEETS, body);
    assert.equal(registered.status, 200);
    assert.match(registered.json.data.uuid, /^[0-9a-f-]{36}$/);
    const check = (values) => call('POST', `${SHEETS}by_format/${SESSION}/duplicate_check/`, { parsed_fields: values });
    assert.equal((await check({ roll_number: '123456', booklet: '77' })).json.data.duplicate_count, 1);
    assert.equal((await check({ roll_number: '123457', booklet: '77' })).json.data.duplicate_count, 0);
    assert.equal((await check([])).status, 400);
    assert.equal((await call('GET', `${SHEETS}by_format/${SESSION}/count/`)).json.data.count, 1);

    await call('POST', '/__control/settings', { refuseDuplicates: true });
    const again = await call('POST', SHEETS, body);
    assert.equal(again.status, 409);
    assert.equal(typeof again.json.error, 'string');
  });
});

describe('faults', () => {
  const register = async () => sheet(await upload(Buffer.from('%PDF a')), await upload(Buffer.from('%PDF b')));

  test('an injected refusal answers its error as text, object or list, and does no work', async () => {
    const body = await register();
    const forms = ['Duplicate sheet', { roll_number: ['Unknown roll number'] }, ['first', { x: ['second'] }]];
    for (const error of forms) {
      await call('POST', '/__control/faults', { method: 'POST', path: SHEETS, status: 409, error });
      const answer = await call('POST', SHEETS, body);
      assert.equal(answer.status, 409);
      assert.deepEqual(answer.json.error, error);
    }
    assert.equal((await uploads()).sheets.length, 0);
  });

  test('a dropped connection does no work; a lost answer does the work and still drops it', async () => {
    const body = await register();
    await call('POST', '/__control/faults', { path: SHEETS, drop: true });
    await assert.rejects(call('POST', SHEETS, body));
    assert.equal((await uploads()).sheets.length, 0);
    await call('POST', '/__control/faults', { path: SHEETS, lostAnswer: true });
    await assert.rejects(call('POST', SHEETS, body));
    assert.equal((await uploads()).sheets.length, 1);
  });

  test('a registration sent again with its Idempotency-Key answers the first one: a lost answer registers once', async () => {
    const body = await register();
    const key = { 'Idempotency-Key': 'full-1.0000abcd' };
    await call('POST', '/__control/faults', { path: SHEETS, lostAnswer: true });
    await assert.rejects(call('POST', SHEETS, body, key));
    const again = await call('POST', SHEETS, body, key);
    assert.equal(again.status, 200);
    const { sheets } = await uploads();
    assert.deepEqual(sheets.map((s) => s.uuid), [again.json.data.uuid]);
    // Another key (or none) is another registration; a removed sheet is not answered again.
    assert.notEqual((await call('POST', SHEETS, body, { 'Idempotency-Key': 'full-1.ffff0000' })).json.data.uuid, again.json.data.uuid);
    await call('DELETE', `${SHEETS}${again.json.data.uuid}/`);
    assert.notEqual((await call('POST', SHEETS, body, key)).json.data.uuid, again.json.data.uuid);
    assert.equal((await uploads()).sheets.length, 2);
  });

  test('a PUT dropped half-way or stalled stores nothing', async () => {
    const bytes = Buffer.alloc(256 * 1024, 7);
    const made = await announce(bytes);
    const url = made.json.data.presigned_url;
    await call('POST', '/__control/faults', { path: '/storage/*', dropAfterBytes: 1024 });
    await assert.rejects(put(url, bytes));
    await call('POST', '/__control/faults', { path: '/storage/*', stall: true });
    await assert.rejects(fetch(url, { method: 'PUT', headers: { 'Content-Type': 'application/pdf' }, body: bytes, signal: AbortSignal.timeout(300) }));
    const [file] = (await uploads()).files.filter((f) => f.uuid === made.json.data.uuid);
    assert.equal(file.uploaded, false);
    assert.equal((await put(url, bytes)).status, 200);
  });

  test('random faults hit the given share of matching requests, repeatably by seed', async () => {
    const run = async () => {
      stand.server.app.faults.clear();
      await call('POST', '/__control/faults/random', { rate: 0.5, seed: 42, paths: ['/v1/core/upload_file/'], kinds: [{ status: 503 }] });
      const statuses = [];
      for (let i = 0; i < 40; i++) statuses.push((await announce(Buffer.from('x'))).status);
      assert.equal((await call('GET', '/v1/core/auth/')).status, 200); // other paths untouched
      return statuses;
    };
    const first = await run();
    const failed = first.filter((s) => s === 503).length;
    assert.ok(failed > 10 && failed < 30, `${failed} of 40`);
    assert.deepEqual(await run(), first);
    assert.equal((await call('GET', '/__control/faults/injected')).json.data.length, failed);
  });
});
