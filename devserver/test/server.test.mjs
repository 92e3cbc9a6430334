// The stand-in's flows as the UI and the end-to-end tests use them.
import { after, before, beforeEach, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { listen } from '../src/server.mjs';

let server;
let base;
before(async () => {
  server = await listen({ port: 0 });
  base = `http://127.0.0.1:${server.port}`;
});
after(() => server.close());
beforeEach(() => server.app.reset());

async function call(method, path, body, cookie) {
  const res = await fetch(base + path, {
    method,
    headers: { 'Content-Type': 'application/json', ...(cookie ? { Cookie: cookie } : {}) },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await res.text();
  return { status: res.status, json: text ? JSON.parse(text) : null, setCookie: res.headers.get('set-cookie') };
}

async function signIn() {
  const sent = await call('POST', '/v1/core/auth/email_login/', { email: 'demo@lumora.test', token: 't' });
  const verified = await call('POST', '/v1/core/auth/verify_otp/', { uuid: sent.json.data.uuid, otp_code: '123456', token: 't' });
  return verified.setCookie.split(';')[0];
}

describe('sign-in', () => {
  test('e-mail code: wrong code refused, right code sets the session cookie', async () => {
    const sent = await call('POST', '/v1/core/auth/email_login/', { email: 'demo@lumora.test', token: 't' });
    assert.equal(sent.status, 200);
    const wrong = await call('POST', '/v1/core/auth/verify_otp/', { uuid: sent.json.data.uuid, otp_code: '000000', token: 't' });
    assert.equal(wrong.status, 400);
    const right = await call('POST', '/v1/core/auth/verify_otp/', { uuid: sent.json.data.uuid, otp_code: '123456', token: 't' });
    assert.equal(right.status, 200);
    assert.match(right.setCookie, /^sessionid=[0-9a-f]{32};/);
    const me = await call('GET', '/v1/core/auth/', undefined, right.setCookie.split(';')[0]);
    assert.equal(me.json.data.username, 'demo');
    assert.ok(me.json.data.modules.some((m) => m.base_route === 'assessment'));
  });

  test('captcha refusal and unknown address are 400 with a readable error', async () => {
    const unknown = await call('POST', '/v1/core/auth/email_login/', { email: 'nobody@x.test', token: 't' });
    assert.equal(unknown.status, 400);
    assert.ok(unknown.json.error);
    await call('POST', '/__control/settings', { captcha: 'reject' });
    const refused = await call('POST', '/v1/core/auth/email_login/', { email: 'demo@lumora.test', token: 't' });
    assert.equal(refused.status, 400);
  });

  test('pairing: pending until confirmed, then the user with a cookie; expired is an error status', async () => {
    const made = await call('POST', '/v1/core/auth/qr/', { token: 't' });
    const poll = () => call('GET', `/v1/core/auth/qr/${made.json.data.uuid}/`);
    assert.equal((await poll()).status, 202);
    await call('POST', '/__control/pairing/confirm', {});
    const confirmed = await poll();
    assert.equal(confirmed.status, 200);
    assert.equal(confirmed.json.data.username, 'demo');
    assert.ok(confirmed.setCookie);

    const second = await call('POST', '/v1/core/auth/qr/', { token: 't' });
    await call('POST', '/__control/pairing/expire', {});
    assert.equal((await call('GET', `/v1/core/auth/qr/${second.json.data.uuid}/`)).status, 410);
  });

  test('PIN: lock marks the session locked; wrong PINs count down to a sign-out', async () => {
    const cookie = await signIn();
    await call('POST', '/v1/core/auth/pin/lock/', undefined, cookie);
    assert.equal((await call('GET', '/v1/core/auth/', undefined, cookie)).json.data.locked, true);
    await call('POST', '/__control/settings', { pinAttempts: 2 });
    // Attempts are counted from the session's start: sign in again under the new setting.
    const fresh = await signIn();
    const first = await call('POST', '/v1/core/auth/pin/unlock/', { pin: '000000' }, fresh);
    assert.deepEqual(first.json.data, { unlocked: false, signed_out: false, attempts_left: 1 });
    const second = await call('POST', '/v1/core/auth/pin/unlock/', { pin: '000000' }, fresh);
    assert.equal(second.json.data.signed_out, true);
    assert.equal((await call('GET', '/v1/core/auth/', undefined, fresh)).status, 401);
  });

  test('PIN: forgot clears the PIN and ends the session; the next sign-in sets a new one', async () => {
    const cookie = await signIn();
    assert.equal((await call('GET', '/v1/core/auth/', undefined, cookie)).json.data.has_pin, true);
    await call('POST', '/v1/core/auth/pin/lock/', undefined, cookie);
    assert.equal((await call('POST', '/v1/core/auth/pin/forgot/', undefined, cookie)).status, 200);
    assert.equal((await call('GET', '/v1/core/auth/', undefined, cookie)).status, 401);
    const fresh = await signIn();
    assert.equal((await call('GET', '/v1/core/auth/', undefined, fresh)).json.data.has_pin, false);
    // The old PIN is gone: setting one needs no current PIN.
    assert.equal((await call('PUT', '/v1/core/auth/pin/', { pin: '654321', current_pin: null }, fresh)).status, 200);
    assert.equal((await call('GET', '/v1/core/auth/', undefined, fresh)).json.data.has_pin, true);
  });
});

describe('scanning data', () => {
  test('the demo user sees one exam session whose policy has a template and a blank page', async () => {
    const cookie = await signIn();
    const sessions = (await call('GET', '/v1/digital_evaluation/answer_sheet_scanning/format/list/', undefined, cookie)).json.data;
    assert.equal(sessions.length, 1);
    const policy = sessions[0].format_policy;
    assert.ok(policy.template.fiducials.length >= 3);
    const blank = await fetch(`${base}/v1/digital_evaluation/answer_sheet_format_policy/${policy.uuid}/blank_page/`, {
      headers: { Cookie: cookie },
    });
    assert.equal(blank.headers.get('content-type'), 'image/png');
    assert.deepEqual([...new Uint8Array(await blank.arrayBuffer()).slice(1, 4)], [80, 78, 71]);
  });

  test('scanning window rules: leading punctuation and equal dates refused, digits accepted', async () => {
    const cookie = await signIn();
    const good = {
      name: '2027 Supplementary', short_name: 'SUP27', format_policies: ['b0000000-0000-4000-8000-000000000001'],
      from_date: '2027-01-01', to_date: '2027-01-02', allocations: [],
    };
    const cases = [
      [{ ...good, name: ' Leading space' }, 422],
      [{ ...good, short_name: '-x' }, 422],
      [{ ...good, to_date: good.from_date }, 422],
      [{ ...good, format_policies: [] }, 422],
      [good, 200],
    ];
    for (const [body, status] of cases) {
      assert.equal((await call('POST', '/v1/digital_evaluation/answer_sheet_scanning_window/', body, cookie)).status, status, JSON.stringify(body));
    }
    const rows = await call('POST', '/v1/digital_evaluation/answer_sheet_scanning_window/list/?page=1&limit=10', {
      filters: { id: '', combinator: 'and', rules: [{ field: 'short_name', operator: 'contains', value: 'sup' }] }, sorts: [], fields: [],
    }, cookie);
    assert.deepEqual(rows.json.data.rows.map((r) => r.short_name), ['SUP27']);
  });
});

test('the console\'s counts: a registered sheet is counted and found by the duplicate check; faults reach them', async () => {
  const cookie = await signIn();
  const [session] = (await call('GET', '/v1/digital_evaluation/answer_sheet_scanning/format/list/', undefined, cookie)).json.data;
  const sheetBase = `/v1/digital_evaluation/scanned_answer_sheet/by_format/${session.uuid}`;
  const upload = async () => {
    const made = await call('POST', '/v1/core/upload_file/', {
      purpose: 'scanned_answer_sheet', content_length: 4, content_type: 'application/pdf', file_name: 'a.pdf',
    }, cookie);
    await fetch(made.json.data.presigned_url, { method: 'PUT', headers: { 'Content-Type': 'application/pdf' }, body: '%PDF' });
    return made.json.data.uuid;
  };
  const fields = [{ field_id: 'roll_number', value: '123456' }, { field_id: 'question_paper_id', value: '42' }];
  assert.equal((await call('GET', `${sheetBase}/count/`, undefined, cookie)).json.data.count, 0);
  const registered = await call('POST', '/v1/digital_evaluation/scanned_answer_sheet/', {
    full_copy: await upload(), masked_copy: await upload(), parsed_data: { fields },
    scanning_window_format: session.uuid, scanned_at: '2026-12-15T09:00:00.000Z',
  }, cookie);
  assert.equal(registered.status, 200);
  assert.equal((await call('GET', `${sheetBase}/count/`, undefined, cookie)).json.data.count, 1);
  const check = (parsed_fields) => call('POST', `${sheetBase}/duplicate_check/`, { parsed_fields }, cookie);
  assert.equal((await check({ roll_number: '123456', question_paper_id: '42' })).json.data.duplicate_count, 1);
  assert.equal((await check({ roll_number: '654321', question_paper_id: '42' })).json.data.duplicate_count, 0);

  await call('POST', '/__control/faults', { path: `${sheetBase}/*`, status: 503, times: 2 });
  assert.equal((await call('GET', `${sheetBase}/count/`, undefined, cookie)).status, 503);
  assert.equal((await check({ roll_number: '123456' })).status, 503);
  assert.equal((await call('GET', `${sheetBase}/count/`, undefined, cookie)).status, 200);
});

test('fault injection answers the chosen status the chosen number of times', async () => {
  await call('POST', '/__control/faults', { method: 'GET', path: '/v1/core/auth/', status: 500, times: 2 });
  assert.equal((await call('GET', '/v1/core/auth/')).status, 500);
  assert.equal((await call('GET', '/v1/core/auth/')).status, 500);
  assert.equal((await call('GET', '/v1/core/auth/')).status, 401);
});
