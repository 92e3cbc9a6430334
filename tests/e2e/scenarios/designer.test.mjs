// A new user designs the template of a sheet format on one synthesized scan, saves the format
// policy with its blank page, and a batch of that layout is read with the template and blank page
// the exam session hands out; the synthesizer's own template reads the same batch for comparison.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { ARTIFACTS, ROOT, startStack } from '../lib/stack.mjs';
import { notice, signIn } from '../lib/flows.mjs';
import { readBatch, score, withHost } from '../lib/readBatch.mjs';
import { examSessions } from '../../../devserver/src/state.mjs';

const work = mkdtempSync(join(tmpdir(), 'lumora-designer-'));
const synth = (out, ...args) => {
  const r = spawnSync(join(ROOT, 'build/lumora-synth'), ['--out', join(work, out), ...args], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  return join(work, out);
};

let stack;
let folders;
before(async () => {
  folders = {
    reference: synth('reference', '--seed', '5'), // one clean 200 dpi scan of a filled-in sheet
    unmarked: synth('unmarked', '--seed', '6', '--unmarked'), // a sheet of the batch nobody filled in
    batch: synth('batch', '--seed', '20', '--count', '16', '--vary'),
  };
  stack = await startStack();
});
after(async () => stack?.stop());

const truth = () => JSON.parse(readFileSync(join(folders.reference, 'template.json'), 'utf8'));

describe('template designer', { concurrency: false }, () => {
  let policy;

  test('a new user designs the template from a scan and saves the policy with an unmarked blank page', async () => {
    const page = await stack.open();
    await page.setViewportSize({ width: 1700, height: 1500 });
    await signIn(page);
    await page.getByRole('menuitem', { name: 'Assessment' }).click();
    await page.getByRole('menuitem', { name: 'Format Policies' }).click();
    await page.getByRole('cell', { name: 'Semester End Answer Sheet', exact: true }).waitFor();

    const form = page.locator('.ant-drawer').first();
    await page.getByRole('button', { name: 'Create' }).first().click();
    await form.getByText('Answer sheet format policies define the answer-sheet layout').waitFor();
    await form.getByLabel('Name', { exact: true }).fill('Mid Term Answer Sheet');
    await form.getByLabel('Short Name').fill('MID-TERM');
    await form.getByText('Not configured yet').waitFor();

    // The design, counted as the user's clicks and typed entries.
    const t = truth();
    let clicks = 0;
    let typed = 0;
    const click = async (locator) => {
      clicks++;
      await locator.click();
    };
    const fill = async (locator, value) => {
      typed++;
      await locator.fill(String(value));
    };
    const designer = page.locator('.ant-drawer-content').filter({ has: page.getByText('Answer Sheet Template Designer', { exact: true }) }).last();
    const canvas = designer.getByLabel('Reference scan');
    const clickScan = async (x, y) => {
      clicks++;
      const box = await canvas.boundingBox();
      const scale = box.width / t.page_width;
      await page.mouse.click(box.x + x * scale, box.y + y * scale);
    };
    const choosePdf = async (path) => {
      await page.getByRole('dialog', { name: 'Select Scan PDF' }).getByLabel('Path').fill(path);
      typed++;
      await click(page.getByRole('button', { name: 'Use this path' }));
      await canvas.waitFor({ timeout: 90000 }); // a preview on a busy machine
    };

    const started = Date.now();
    await click(form.getByRole('button', { name: 'Design Template' }));
    await designer.getByText('Select a Scan PDF to Begin').waitFor();
    await click(designer.getByRole('button', { name: 'Select Scan PDF' }));
    await choosePdf(join(folders.reference, 'sheet-0001.pdf'));
    await designer.getByText(`sheet-0001.pdf · ${t.page_width}×${t.page_height}`).waitFor();
    for (let i = 0; i < 5; i++) await click(designer.getByRole('button', { name: 'Zoom out' }));
    await designer.getByText('50%').waitFor();

    // Fiducials: a click near each corner mark snaps onto its centre.
    for (const [i, f] of t.fiducials.entries()) {
      await click(designer.getByRole('button', { name: '+ Add New Fiducial' }));
      await designer.getByText(`Click the scan to place fid_${i + 1}`).waitFor();
      await clickScan(f.x + 9, f.y - 7);
      const card = designer.getByRole('group', { name: `Fiducial ${i + 1}` });
      await card.getByRole('button', { name: 'Remove Point' }).waitFor();
      const [, x, y] = /x (\d+) · y (\d+)/.exec(await card.textContent());
      assert.ok(Math.abs(x - f.x) <= 2 && Math.abs(y - f.y) <= 2, `fid_${i + 1} at ${x},${y}, the mark at ${f.x},${f.y}`);
      await fill(card.getByLabel('Error Zone (px)'), f.error_zone); // the batch is fed up to 150 px off its place
    }

    // Grids: their size, labels and two clicks each.
    const systemLabels = { roll_number: 'Roll Number', question_paper_id: 'Question Paper ID' };
    for (const [i, g] of t.fields.entries()) {
      await click(designer.getByRole('button', { name: '+ Add New Bubble Grid' }));
      const card = designer.getByRole('group', { name: `Bubble Grid ${i + 1}` });
      await fill(card.getByLabel('Field ID'), g.id);
      await fill(card.getByLabel('Columns'), g.columns);
      await fill(card.getByLabel('Bubble W'), g.bubble_width);
      if (systemLabels[g.system_label]) {
        await click(card.getByRole('combobox', { name: 'System Label' }));
        await click(page.locator('.ant-select-item-option').filter({ hasText: systemLabels[g.system_label] }).last());
      }
      await click(card.getByRole('combobox', { name: 'Row Labels' }));
      typed++;
      await page.keyboard.type('0,1,2,3,4,5,6,7,8,9');
      await page.keyboard.press('Enter');
      await click(card.getByRole('button', { name: 'Set Top Left' }));
      await clickScan(g.top_left.x + 1, g.top_left.y - 1);
      await click(card.getByRole('button', { name: 'Set Bottom Right' }));
      await clickScan(g.bottom_right.x - 1, g.bottom_right.y + 1);
      await card.getByRole('button', { name: 'Unset Bottom Right' }).waitFor();
    }
    await designer.getByText(`4 of 4 fiducials placed · 3 of 3 grids mapped`).waitFor();
    const save = designer.getByRole('button', { name: 'Save' });
    assert.equal(await save.isEnabled(), true);
    const seconds = (Date.now() - started) / 1000;
    await page.mouse.move(5, 5);
    await page.screenshot({ path: join(ARTIFACTS, 'designer-finished-template.png') });
    await click(save);
    console.log(`e2e: template designed in ${clicks} clicks and ${typed} typed entries, ${seconds.toFixed(1)} s of test time (host ${stack.host.name})`);

    await form.getByText('4 fiducials, 3 bubble grids').waitFor();
    await form.getByRole('button', { name: 'Edit Template' }).waitFor();
    await form.getByRole('combobox', { name: 'Aggregation Field' }).click();
    await page.locator('.ant-select-item-option').filter({ hasText: 'paper — Question Paper ID' }).click();

    // The reference scan carries the candidate's marks: the save asks before it becomes the blank page.
    await form.getByRole('button', { name: 'Create' }).click();
    const marks = page.getByRole('dialog', { name: 'The reference sheet has filled bubbles' });
    await marks.getByText(/Filled: roll \(columns 1, 2, 3/).waitFor();
    await page.screenshot({ path: join(ARTIFACTS, 'designer-marked-reference.png') });
    await marks.getByRole('button', { name: 'Load an unmarked sheet' }).click();
    await choosePdf(join(folders.unmarked, 'sheet-0001.pdf'));
    await designer.getByText(`4 of 4 fiducials placed · 3 of 3 grids mapped`).waitFor();
    await designer.getByRole('button', { name: 'Save' }).click();
    await form.getByRole('button', { name: 'Create' }).click();
    await notice(page, 'Answer sheet format policy created successfully');
    await page.getByRole('cell', { name: 'Mid Term Answer Sheet', exact: true }).waitFor();

    policy = stack.server.app.state.policies.find((p) => p.short_name === 'MID-TERM');
    assert.equal(policy.aggregation_field, 'paper');
    assert.deepEqual(Object.keys(policy.template), ['page_width', 'page_height', 'fiducials', 'fields', 'pages_to_mask', 'total_sheets', 'b_copy']);
    const blank = stack.server.app.state.files.get(policy.blank_page);
    assert.equal(blank.meta.file_name, 'MID-TERM-blank.png');
    assert.equal(blank.meta.purpose, 'answer_sheet_blank_page');
    assert.deepEqual(blank.bytes.subarray(0, 8), Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]));
  });

  // The console needs a host service this branch's host lacks (path.checkFolder), so the batch is
  // read through the host commands the station's loop calls, with what the exam session hands it.
  test('a batch of that layout read with the designed template and blank page scores as the synthesizer\'s own', async () => {
    // The scanning window carries the new format: its exam session hands out the designed template,
    // and the blank page route answers the uploaded PNG, as the station asks for them.
    stack.server.app.state.windows[0].format_policies.push(policy.uuid);
    const app = stack.server.app;
    const session = examSessions(app.state).find((s) => s.policy.uuid === policy.uuid);
    assert.deepEqual(session.policy.template, policy.template);
    const expected = JSON.parse(readFileSync(join(folders.batch, 'expected.json'), 'utf8'));
    const files = expected.map((e) => e.file);
    const started = Date.now();
    const cache = mkdtempSync(join(tmpdir(), 'lumora-designer-cache-'));
    const [station, own] = await withHost({ XDG_CACHE_HOME: cache }, async (call) => {
      const base64 = (bytes) => Buffer.from(bytes).toString('base64');
      const designedBlank = await call('store_blank_page', { uuid: policy.uuid, base64Bytes: base64(app.state.files.get(policy.blank_page).bytes) });
      const ownBlank = await call('store_blank_page', { uuid: 'synth-reference', base64Bytes: base64(readFileSync(join(folders.batch, 'blank.png'))) });
      const ownTemplate = JSON.parse(readFileSync(join(folders.batch, 'template.json'), 'utf8'));
      return [
        await readBatch(call, folders.batch, files, session.policy.template, designedBlank),
        await readBatch(call, folders.batch, files, ownTemplate, ownBlank),
      ];
    });
    console.log(`e2e: ${files.length} sheets read twice through the host commands in ${((Date.now() - started) / 1000).toFixed(1)} s`);
    const a = score(station, expected);
    const b = score(own, expected);
    const pct = (x) => `${(x * 100).toFixed(1)}%`;
    const report = [
      `| template | fields | read correctly | flagged | wrong and not flagged |`,
      `|---|---|---|---|---|`,
      `| designed in the designer | ${a.total} | ${pct(a.correctShare)} | ${pct(a.flaggedShare)} | ${a.silentWrong} |`,
      `| the synthesizer's own | ${b.total} | ${pct(b.correctShare)} | ${pct(b.flaggedShare)} | ${b.silentWrong} |`,
    ].join('\n');
    writeFileSync(join(ARTIFACTS, 'designer-batch-accuracy.md'), `${report}\n`);
    console.log(`e2e: batch of ${files.length} sheets\n${report}`);
    assert.equal(station.length, files.length);
    assert.equal(a.silentWrong, 0);
    assert.ok(a.correct >= b.correct, `designed ${a.correct} correct, the synthesizer's own ${b.correct}`);
  });
});
