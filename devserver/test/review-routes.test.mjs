// The duplicate comparison's requests: the list of uploaded sheets with the same IDs, the uploaded
// full copy, correcting IDs, removal, and faults on them.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { signedInStandIn } from '../testing/standIn.mjs';

const SHEETS = '/v1/digital_evaluation/scanned_answer_sheet';
const SESSION = 'd0000000-0000-4000-8000-000000000001';

const stand = signedInStandIn();
const call = stand.call;

const seed = (parsed_fields, extra = {}) =>
  call('POST', '/__control/sheets', { scanning_window_format: SESSION, parsed_fields, ...extra }).then((r) => r.json.data.uuid);

const lookup = (fields) =>
  call(
    'POST',
    `${SHEETS}/by_format/${SESSION}/duplicates/?parsed_fields=${encodeURIComponent(JSON.stringify(fields))}&default=true&page=1&limit=20`,
    { filters: { id: '', combinator: 'and', rules: [] }, sorts: [], fields: [] },
  );

describe('duplicate comparison requests', () => {
  test('lookup lists only the sheets whose every given field matches, with who and when', async () => {
    const a = await seed({ roll: '1234', paper: '77' }, { full_copy_name: 'a.pdf', created_at: '2026-12-15T03:00:00.000Z' });
    await seed({ roll: '1234', paper: '78' });
    await seed({ roll: '9999', paper: '77' });
    const found = await lookup({ roll: '1234', paper: '77' });
    assert.equal(found.status, 200);
    assert.deepEqual(found.json.data.rows.map((r) => r.uuid), [a]);
    const row = found.json.data.rows[0];
    assert.equal(row.full_copy_name, 'a.pdf');
    assert.equal(row.created_at, '2026-12-15T03:00:00.000Z');
    assert.deepEqual(row.scanned_by, { user_display_name: 'Demo Operator', code: 'EMP004', department_label: 'Examination Cell' });
    assert.equal((await lookup({ roll: '0000', paper: '77' })).json.data.rows.length, 0);
  });

  test('bad parsed_fields and unknown session are clear errors', async () => {
    const bad = await call('POST', `${SHEETS}/by_format/${SESSION}/duplicates/?parsed_fields=%7Bnot`, {});
    assert.equal(bad.status, 400);
    assert.match(bad.json.error, /parsed_fields/);
    const unknown = await call('POST', `${SHEETS}/by_format/nope/duplicates/?parsed_fields=%7B%7D`, {});
    assert.equal(unknown.status, 404);
  });

  test('full copy: the stored PDF bytes; a sheet without stored bytes or unknown is 404', async () => {
    const pdf = Buffer.from('%PDF-1.4 tiny');
    const withBytes = await seed({ roll: '1' }, { full_copy_base64: pdf.toString('base64') });
    const got = await call('GET', `${SHEETS}/detail/${withBytes}/full_copy/`);
    assert.equal(got.status, 200);
    assert.equal(got.type, 'application/pdf');
    assert.deepEqual(got.bytes, pdf);
    assert.equal((await call('GET', `${SHEETS}/detail/${await seed({ roll: '2' })}/full_copy/`)).status, 404);
    assert.equal((await call('GET', `${SHEETS}/detail/unknown/full_copy/`)).status, 404);
  });

  test('correcting IDs changes what the lookup finds; bad values change nothing', async () => {
    const uuid = await seed({ roll: '1234', paper: '77' });
    for (const body of [{}, { parsed_fields: {} }, { parsed_fields: { roll: '12a4' } }, { parsed_fields: { other: '1' } }]) {
      const refused = await call('PUT', `${SHEETS}/${uuid}/parsed_fields/`, body);
      assert.equal(refused.status, 422, JSON.stringify(body));
    }
    assert.equal((await lookup({ roll: '1234', paper: '77' })).json.data.rows.length, 1);
    const saved = await call('PUT', `${SHEETS}/${uuid}/parsed_fields/`, { parsed_fields: { roll: '4321' } });
    assert.equal(saved.status, 200);
    assert.ok(saved.json.message);
    assert.equal((await lookup({ roll: '1234', paper: '77' })).json.data.rows.length, 0);
    assert.equal((await lookup({ roll: '4321', paper: '77' })).json.data.rows.length, 1);
  });

  test('removal takes the sheet out of the lookup and the count; twice is 404', async () => {
    const uuid = await seed({ roll: '1234' });
    await seed({ roll: '1234' });
    assert.equal((await call('DELETE', `${SHEETS}/${uuid}/`)).status, 200);
    assert.equal((await lookup({ roll: '1234' })).json.data.rows.length, 1);
    assert.equal((await call('GET', `${SHEETS}/by_format/${SESSION}/count/`)).json.data.count, 1);
    assert.equal((await call('DELETE', `${SHEETS}/${uuid}/`)).status, 404);
  });

  test('injected faults answer the lookup and the removal with an error, once', async () => {
    const uuid = await seed({ roll: '1234' });
    await call('POST', '/__control/faults', { method: 'POST', path: `${SHEETS}/by_format/*`, status: 503 });
    await call('POST', '/__control/faults', { method: 'DELETE', path: `${SHEETS}/${uuid}/`, status: 500 });
    assert.equal((await lookup({ roll: '1234' })).status, 503);
    assert.equal((await call('DELETE', `${SHEETS}/${uuid}/`)).status, 500);
    assert.equal((await lookup({ roll: '1234' })).json.data.rows.length, 1, 'the failed removal removed nothing');
    assert.equal((await call('DELETE', `${SHEETS}/${uuid}/`)).status, 200);
  });

  test('every request needs a signed-in user', async () => {
    const uuid = await seed({ roll: '1' });
    stand.signOut();
    assert.equal((await lookup({ roll: '1' })).status, 401);
    assert.equal((await call('DELETE', `${SHEETS}/${uuid}/`)).status, 401);
  });
});
