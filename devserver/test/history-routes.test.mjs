// The rail's grouped counts: the user's uploaded sheets of an exam session per aggregation value.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { signedInStandIn } from '../testing/standIn.mjs';

const SHEETS = '/v1/digital_evaluation/scanned_answer_sheet';
const SESSION = 'd0000000-0000-4000-8000-000000000001';

const stand = signedInStandIn();
const call = stand.call;

const seed = (question_paper_id, scanned_by = 'demo') =>
  call('POST', '/__control/sheets', { scanning_window_format: SESSION, parsed_fields: { roll_number: '123456', question_paper_id }, scanned_by });

test('groups the user’s sheets by the aggregation field, most first, then by label', async () => {
  for (const paper of ['202', '101', '202', '303']) await seed(paper);
  await seed('101', 'someone-else');
  const grouped = await call('GET', `${SHEETS}/by_format/${SESSION}/grouped/`);
  assert.equal(grouped.status, 200);
  assert.deepEqual(grouped.json.data.rows, [
    { label: '202', count: 2 },
    { label: '101', count: 1 },
    { label: '303', count: 1 },
  ]);
});

test('answers an unknown session with 404 and a signed-out caller with 401', async () => {
  assert.equal((await call('GET', `${SHEETS}/by_format/d0000000-0000-4000-8000-0000000000ff/grouped/`)).status, 404);
  stand.signOut();
  assert.equal((await call('GET', `${SHEETS}/by_format/${SESSION}/grouped/`)).status, 401);
});

test('lists a group’s sheets (or all of them) with the labelled fields as columns', async () => {
  await seed('202');
  await seed('101');
  await seed('202', 'someone-else');
  const description = await call('GET', `${SHEETS}/by_format/${SESSION}/list/`);
  assert.deepEqual(description.json.data.columns.map((c) => c.key), ['full_copy_name', 'parsed_roll_number', 'parsed_question_paper_id', 'scanned_at']);
  const rows = async (label) =>
    (await call('POST', `${SHEETS}/by_format/${SESSION}/list/?label=${label}&page=1&limit=20`, { filters: { rules: [] }, sorts: [] })).json.data;
  const group = await rows('202');
  assert.equal(group.total, 1);
  assert.equal(group.rows[0].parsed_question_paper_id, '202');
  assert.equal(group.rows[0].parsed_roll_number, '123456');
  assert.equal((await rows('all')).total, 2);
  assert.equal((await rows('999')).total, 0);
});

test('a sheet without a stored masked copy answers 404', async () => {
  const uuid = (await seed('101')).json.data.uuid;
  assert.equal((await call('GET', `${SHEETS}/detail/${uuid}/masked_copy/`)).status, 404);
  assert.equal((await call('GET', `${SHEETS}/detail/00000000-0000-4000-8000-000000000000/masked_copy/`)).status, 404);
});
