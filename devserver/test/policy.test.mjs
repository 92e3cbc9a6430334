// Format policies: what the designer saves is what the station receives.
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

const POLICY = '/v1/digital_evaluation/answer_sheet_format_policy/';
const WINDOW = '/v1/digital_evaluation/answer_sheet_scanning_window/';
const SESSIONS = '/v1/digital_evaluation/answer_sheet_scanning/format/list/';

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

async function upload(cookie, bytes, contentType = 'image/png') {
  const made = await call('POST', '/v1/core/upload_file/', {
    purpose: 'answer_sheet_blank_page', content_length: bytes.length, content_type: contentType, file_name: 'X-blank.png',
  }, cookie);
  const put = await fetch(made.json.data.presigned_url, { method: 'PUT', headers: { 'Content-Type': contentType }, body: bytes });
  assert.equal(put.status, 200);
  return made.json.data.uuid;
}

const template = {
  page_width: 1654, page_height: 2339,
  fiducials: [{ id: 'fid_1', x: 190, y: 190, error_zone: 40 }],
  fields: [{ type: 'digit_grid', id: 'roll', columns: 2, rows: 10, bubble_width: 30, top_left: { x: 1, y: 2 }, bottom_right: { x: 3, y: 4 }, labels: [], system_label: 'roll_number' }],
  pages_to_mask: 1, total_sheets: null, b_copy: null,
};

describe('format policies', () => {
  test('a created policy with its blank page reaches the station once a window carries it', async () => {
    const cookie = await signIn();
    const png = Buffer.from('\x89PNG\r\n\x1a\n-blank-');
    const blank = await upload(cookie, png);
    const created = await call('POST', POLICY, { name: 'Mid Term', short_name: 'MID', description: '', aggregation_field: 'roll', template, blank_page: blank }, cookie);
    assert.equal(created.status, 200);
    assert.equal(created.json.message, 'Answer sheet format policy created successfully');
    const uuid = created.json.data.uuid;

    const one = await call('GET', `${POLICY}${uuid}/`, undefined, cookie);
    assert.deepEqual(one.json.data.template, template);
    assert.deepEqual(Object.keys(one.json.data.template), Object.keys(template));

    const windows = await call('POST', `${WINDOW}list/`, {}, cookie);
    const win = await call('GET', `${WINDOW}${windows.json.data.rows[0].uuid}/`, undefined, cookie);
    await call('PUT', `${WINDOW}${win.json.data.uuid}/`, {
      ...win.json.data, format_policies: [...win.json.data.format_policies.map((p) => p.format_policy), uuid], allocations: win.json.data.allocations.map((a) => a.employee),
    }, cookie);
    const sessions = await call('GET', SESSIONS, undefined, cookie);
    const session = sessions.json.data.find((s) => s.format_policy.uuid === uuid);
    assert.deepEqual(session.format_policy.template, template);
    assert.equal(session.format_policy.aggregation_field, 'roll');

    const res = await fetch(`${base}${POLICY}${uuid}/blank_page/`, { headers: { Cookie: cookie } });
    assert.equal(res.status, 200);
    assert.deepEqual(Buffer.from(await res.arrayBuffer()), png);
  });

  test('an update without blank_page keeps the stored blank page; the list shows the new name', async () => {
    const cookie = await signIn();
    const seeded = (await call('POST', `${POLICY}list/`, {}, cookie)).json.data.rows[0];
    const before = (await call('GET', `${POLICY}${seeded.uuid}/`, undefined, cookie)).json.data;
    const updated = await call('PUT', `${POLICY}${seeded.uuid}/`, { name: 'Renamed', short_name: 'SEM-END', description: '', aggregation_field: null, template: before.template }, cookie);
    assert.equal(updated.status, 200);
    const after = (await call('GET', `${POLICY}${seeded.uuid}/`, undefined, cookie)).json.data;
    assert.equal(after.blank_page, before.blank_page);
    assert.equal((await call('POST', `${POLICY}list/`, {}, cookie)).json.data.rows[0].name, 'Renamed');
  });

  test('refused saves change nothing', async () => {
    const cookie = await signIn();
    const seeded = (await call('POST', `${POLICY}list/`, {}, cookie)).json.data.rows[0];
    const before = (await call('GET', `${POLICY}${seeded.uuid}/`, undefined, cookie)).json.data;
    const notUploaded = (await call('POST', '/v1/core/upload_file/', { purpose: 'answer_sheet_blank_page', content_length: 3, content_type: 'image/png', file_name: 'a.png' }, cookie)).json.data.uuid;
    const pdf = await upload(cookie, Buffer.from('%PDF-1.4'), 'application/pdf');
    const cases = [
      [{ name: '_bad', short_name: 'OK', template }, 'Enter a valid name'],
      [{ name: 'Ok', short_name: 'x'.repeat(51), template }, 'Enter a valid short name'],
      [{ name: 'Ok', short_name: 'OK', template: 'text' }, 'The template must be an object'],
      [{ name: 'Ok', short_name: 'OK', template, blank_page: notUploaded }, 'The blank page was not uploaded'],
      [{ name: 'Ok', short_name: 'OK', template, blank_page: pdf }, 'The blank page must be a PNG image'],
    ];
    for (const [body, error] of cases) {
      const res = await call('PUT', `${POLICY}${seeded.uuid}/`, body, cookie);
      assert.equal(res.status, 422, error);
      assert.equal(res.json.error, error);
      const created = await call('POST', POLICY, body, cookie);
      assert.equal(created.status, 422, error);
    }
    assert.deepEqual((await call('GET', `${POLICY}${seeded.uuid}/`, undefined, cookie)).json.data, before);
    assert.equal((await call('POST', `${POLICY}list/`, {}, cookie)).json.data.total, 1);
  });
});
