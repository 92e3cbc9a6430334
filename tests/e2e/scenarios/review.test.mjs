// Review in the issues drawer, worked with the keyboard where the operator would: a double mark
// fixed by choosing a candidate, a blank column typed, a copy rejected, one read again, a server
// refusal shown and sent again, a duplicate compared and the uploaded copy's IDs corrected, and an
// uploaded copy removed. Copies are filed into a real output folder by the host (finalize_scan)
// with the real reading of a synthesized sheet, changed where a case needs a flagged field.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { ROOT, startStack } from '../lib/stack.mjs';
import { eventually, openConsole, signIn } from '../lib/flows.mjs';

const LUMORA = join(ROOT, 'build/lumora');
const SYNTH = join(ROOT, 'build/lumora-synth');
const SESSION = 'd0000000-0000-4000-8000-000000000001';
const REGISTER = '/v1/digital_evaluation/scanned_answer_sheet/';
const ready = existsSync(LUMORA) && existsSync(SYNTH);

let stack;
let page;
const work = mkdtempSync(join(tmpdir(), 'lumora-review-e2e-'));
const output = join(work, 'output');
const watch = join(work, 'watch');
const synth = join(work, 'sheets');
let minute = 0;

function run(cmd, args) {
  const r = spawnSync(cmd, args, { encoding: 'utf8', maxBuffer: 64 << 20 });
  assert.equal(r.status, 0, r.stderr);
  return r.stdout;
}
const sheet = (n) => join(synth, `sheet-000${n}.pdf`);
const expected = () => JSON.parse(readFileSync(join(synth, 'expected.json'), 'utf8'));
const readSheet = (n) => JSON.parse(run(LUMORA, ['read', sheet(n), '--template', join(synth, 'template.json'), '--blank', join(synth, 'blank.png')]));

// Files a copy of sheet n into `pending` under `name`, with its reading changed by `change`.
function fileCopy(n, name, { change = () => {}, duplicateCount = 0 } = {}) {
  const result = readSheet(n);
  change(result);
  const scannedAt = new Date(Date.now() - 3600000 + minute++ * 60000).toISOString();
  const inbox = mkdtempSync(join(work, 'in-'));
  copyFileSync(sheet(n), join(inbox, name));
  const record = {
    scanning_window_format: SESSION,
    scanned_at: scannedAt,
    scanned_by: 'demo',
    result,
    mask_config: { pages_to_mask: 1, total_sheets: null, b_copy: null },
    page_count_mismatch: false,
    duplicate_count: duplicateCount,
  };
  run(LUMORA, ['invoke', 'finalize_scan', JSON.stringify({
    pdfPath: join(inbox, name), outputFolder: output, decision: 'pending', resultJson: JSON.stringify(record),
    windowShortName: 'DEC26', formatShortName: 'SEM-END', scannedAt,
  })]);
}

// A second mark in column c of the roll number (as dark as the real one): a double mark.
const doubleMark = (c) => (result) => {
  const roll = result.fields.find((f) => f.field_id === 'roll');
  const column = roll.columns[c];
  const other = column.bubbles.find((b) => b.row !== column.selected_row);
  other.fill_ratio = column.bubbles.find((b) => b.row === column.selected_row).fill_ratio;
  column.selected_row = null;
  roll.flagged = true;
  roll.value = roll.value.slice(0, c) + '_' + roll.value.slice(c + 1);
};
// Column c of the paper id left empty.
const blankColumn = (c) => (result) => {
  const paper = result.fields.find((f) => f.field_id === 'paper');
  for (const b of paper.columns[c].bubbles) b.fill_ratio = 0.05;
  paper.columns[c].selected_row = null;
  paper.flagged = true;
  paper.value = paper.value.slice(0, c) + '_' + paper.value.slice(c + 1);
};

const folderItems = (stage) => {
  const dir = join(output, stage, 'DEC26', 'SEM-END');
  return existsSync(dir) ? readdirSync(dir) : [];
};
const inStage = (stage, name) => folderItems(stage).some((stem) => stem.startsWith(name.replace(/\.pdf$/, '')));
const control = (path, body, method = 'POST') =>
  fetch(`http://127.0.0.1:${stack.server.port}/__control/${path}`, { method, body: JSON.stringify(body) }).then((r) => r.json());
const registered = () => stack.server.app.state.sheets;
const drawer = () => page.locator('.issues-drawer');

// Opens a drawer view the way the console's links do, without reloading the page.
async function openView(view, stem) {
  await page.evaluate(([v, s]) => {
    const url = new URL(location.href);
    url.searchParams.set('view', v);
    if (s) url.searchParams.set('stem', s);
    else url.searchParams.delete('stem');
    history.pushState(null, '', url);
    dispatchEvent(new PopStateEvent('popstate'));
  }, [view, stem]);
}
const stemOf = (name) => folderItems('pending').find((s) => s.startsWith(name.replace(/\.pdf$/, '')));
const shownFile = () => drawer().locator('.review-file-name').textContent();

before(async () => {
  if (!ready) return;
  mkdirSync(output, { recursive: true });
  mkdirSync(watch, { recursive: true });
  run(SYNTH, ['--out', synth, '--seed', '11', '--count', '7']);
  stack = await startStack();
  // The exam session reads the synthesized sheets: their template and blank page.
  const state = stack.server.app.state;
  state.policies[0].template = JSON.parse(readFileSync(join(synth, 'template.json'), 'utf8'));
  const blank = state.files.get(state.policies[0].blank_page);
  if (blank) blank.bytes = readFileSync(join(synth, 'blank.png'));
});
after(async () => {
  await stack?.stop();
  rmSync(work, { recursive: true, force: true });
});

describe('review', { concurrency: false, skip: !ready && 'needs build/lumora and build/lumora-synth' }, () => {
  test('the console opens with its folders set', async () => {
    fileCopy(1, 'double.pdf', { change: doubleMark(2) });
    fileCopy(2, 'blank.pdf', { change: blankColumn(4) });
    fileCopy(3, 'reject me.pdf', { change: doubleMark(0) });
    fileCopy(4, 'read again.pdf', { change: doubleMark(5) });
    page = await stack.open();
    await signIn(page);
    await openConsole(page);
    await page.getByRole('button', { name: 'Scan folders' }).click();
    const folders = page.locator('.ant-drawer').filter({ hasText: 'Scan folders' });
    await folders.getByLabel('Watch Folder').fill(watch);
    await folders.getByLabel('Output Folder').fill(output);
    await folders.getByRole('button', { name: 'Save' }).click();
    await page.locator('.ant-drawer-open').filter({ hasText: 'Scan folders' }).waitFor({ state: 'detached' });
  });

  test('a double mark: the overlay shows the column, a candidate is chosen, Ctrl+Enter accepts and shows the next copy', async () => {
    await openView('issues');
    await drawer().getByText('Double mark in Roll Number').waitFor({ timeout: 20000 });
    assert.equal(await shownFile(), 'double.pdf');
    await drawer().locator('[data-page1-drawn]').or(drawer().getByText('Could not show this page.')).first().waitFor({ timeout: 60000 });
    await stack.screenshot('review-drawer-opened');
    await drawer().locator('[data-page1-drawn]').waitFor({ timeout: 5000 });
    await drawer().getByText('Roll Number: column 3 still needs a digit.').waitFor();
    assert.equal(await drawer().getByRole('button', { name: 'Accept & next' }).isDisabled(), true);
    await drawer().getByRole('button', { name: 'Jump to problem' }).click();
    await page.waitForTimeout(600); // the smooth scroll
    await stack.screenshot('review-drawer-overlay');
    const digit = expected()[0].values.roll[2];
    await drawer().locator('.field-editor-choice').getByText(digit, { exact: true }).click();
    assert.equal(await drawer().getByRole('textbox', { name: 'Roll Number value' }).inputValue(), expected()[0].values.roll);
    await page.keyboard.press('Control+Enter');
    await eventually(async () => assert.equal(await shownFile(), 'blank.pdf'), 10000);
    assert.ok(inStage('queue', 'double') || inStage('completed', 'double'));
    // Accepted while online: it uploads with the chosen value.
    await eventually(() => assert.ok(registered().some((s) => s.parsed_fields.roll === expected()[0].values.roll)), 20000);
  });

  test('a blank column: Alt+F lands on it, the digit is typed and accepted', async () => {
    await drawer().getByText('Nothing marked in Question Paper ID').waitFor();
    await page.keyboard.press('Alt+f');
    await page.keyboard.type(expected()[1].values.paper[4]);
    assert.equal(await drawer().getByRole('textbox', { name: 'Question Paper ID value' }).inputValue(), expected()[1].values.paper);
    await page.keyboard.press('Control+Enter');
    await eventually(async () => assert.equal(await shownFile(), 'reject me.pdf'), 10000);
    await eventually(() => assert.ok(registered().some((s) => s.parsed_fields.paper === expected()[1].values.paper)), 20000);
  });

  test('Alt+X asks, Reject moves the copy to Rejected and never uploads it', async () => {
    await page.keyboard.press('Alt+x');
    await page.getByRole('dialog', { name: 'Reject this sheet?' }).getByRole('button', { name: 'Reject' }).click();
    await eventually(async () => assert.equal(await shownFile(), 'read again.pdf'), 10000);
    assert.ok(inStage('rejected', 'reject me'));
    assert.ok(!registered().some((s) => s.parsed_fields.roll === expected()[2].values.roll));
  });

  test('Re-read replaces the values with a fresh reading; a server refusal comes back and is sent again', async () => {
    await drawer().getByRole('button', { name: 'Re-read' }).click();
    await eventually(async () =>
      assert.equal(await drawer().getByRole('textbox', { name: 'Roll Number value' }).inputValue(), expected()[3].values.roll), 20000);
    await drawer().getByText('After you accept, it moves to the').waitFor();
    await control('faults', { method: 'POST', path: REGISTER, status: 422, error: 'Roll number is not enrolled for this exam' });
    await drawer().getByRole('button', { name: 'Accept & next' }).click();
    await drawer().waitFor({ state: 'hidden' });
    // The upload is refused: the copy is back in review with the server's words.
    await eventually(() => assert.ok(inStage('pending', 'read again')), 30000);
    await openView('issues');
    await drawer().getByText('Lumora refused this copy').waitFor({ timeout: 20000 });
    await drawer().getByText('Roll number is not enrolled for this exam', { exact: false }).waitFor();
    await stack.screenshot('review-server-refusal');
    await drawer().getByRole('button', { name: 'Accept & next' }).click();
    await eventually(() => assert.ok(registered().some((s) => s.parsed_fields.roll === expected()[3].values.roll)), 30000);
  });

  test('a duplicate: compared side by side, the uploaded copy\'s IDs corrected, and the scan accepted by itself', async () => {
    const values = expected()[4].values;
    const seeded = await control('sheets', {
      scanning_window_format: SESSION, parsed_fields: values, full_copy_name: 'earlier-upload.pdf',
      full_copy_base64: readFileSync(sheet(5)).toString('base64'),
    });
    fileCopy(5, 'possible duplicate.pdf', { duplicateCount: 1 });
    await eventually(() => assert.ok(stemOf('possible duplicate.pdf')), 5000);
    await openView('duplicate', stemOf('possible duplicate.pdf'));
    await drawer().getByText(/^Same IDs as a copy uploaded .+\. Nothing was sent yet\.$/).waitFor({ timeout: 20000 });
    await drawer().getByText('earlier-upload.pdf').waitFor();
    await drawer().getByLabel('Already uploaded').getByText('Page 1 of 1').waitFor({ timeout: 20000 });
    await stack.screenshot('duplicate-comparison');
    await drawer().getByLabel('Already uploaded').getByRole('button', { name: 'Edit IDs' }).click();
    const dialog = page.getByRole('dialog', { name: "Edit the uploaded copy's IDs" });
    const corrected = values.roll.slice(0, -1) + String((Number(values.roll.at(-1)) + 1) % 10);
    await dialog.getByLabel('Roll Number').fill(corrected);
    await dialog.getByRole('button', { name: 'Save' }).click();
    // No uploaded copy has the scan's IDs any more: the scan goes to the queue by itself.
    await drawer().waitFor({ state: 'hidden', timeout: 20000 });
    const sheetNow = registered().find((s) => s.uuid === seeded.data.uuid);
    assert.equal(sheetNow.parsed_fields.roll, corrected);
    await eventually(() => assert.ok(!inStage('pending', 'possible duplicate')), 10000);
  });

  test('an uploaded copy removed: the scan takes its place', async () => {
    const values = expected()[5].values;
    const seeded = await control('sheets', { scanning_window_format: SESSION, parsed_fields: values, full_copy_name: 'wrong-paper.pdf' });
    fileCopy(6, 'replacement.pdf', { duplicateCount: 1 });
    await eventually(() => assert.ok(stemOf('replacement.pdf')), 5000);
    await openView('duplicate', stemOf('replacement.pdf'));
    await drawer().getByText('wrong-paper.pdf').waitFor({ timeout: 20000 });
    // Its PDF is not stored: the comparison still lets the operator decide.
    await drawer().getByText("Can't load the uploaded copy right now. You can still decide using the details on the right.").waitFor({ timeout: 20000 });
    await drawer().getByLabel('Already uploaded').getByRole('button', { name: 'Remove' }).click();
    const ask = page.getByRole('dialog', { name: 'Remove this uploaded copy?' });
    await ask.getByText('wrong-paper.pdf is taken out of evaluation, and this scan moves to the Upload queue in its place.').waitFor();
    await ask.getByRole('button', { name: 'Remove' }).click();
    await drawer().waitFor({ state: 'hidden', timeout: 20000 });
    assert.ok(!registered().some((s) => s.uuid === seeded.data.uuid));
    await eventually(() => assert.ok(registered().some((s) => s.parsed_fields.roll === values.roll)), 30000);
  });

  test('copy details of an uploaded copy', async () => {
    await openView('issues', folderItems('completed').find((s) => s.startsWith('double')));
    await drawer().getByText('Read from the sheet').waitFor({ timeout: 20000 });
    await drawer().getByText('Checks').waitFor();
    await drawer().locator('[data-page1-drawn]').waitFor({ timeout: 20000 });
    await stack.screenshot('copy-details');
  });
});
