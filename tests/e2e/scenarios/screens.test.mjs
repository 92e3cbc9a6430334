// The station's screens at the two monitor sizes of an exam cell (1280×800 and 1920×1080): the
// lock screen with its masked boxes, the exam session picker with two sessions of one paper, the
// console (compact and detailed, with an alert), the folder drawer, the history and the group
// table. Each is saved under artifacts/ and checked for what an operator would trip over: no
// horizontal scrolling, options and paths shown whole, room left for the feed.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readdirSync, renameSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { ROOT, startStack } from '../lib/stack.mjs';
import { CONSOLE_PATH, eventually, signIn, signInByEmail } from '../lib/flows.mjs';

const SIZES = [
  { name: '1280x800', width: 1280, height: 800 },
  { name: '1920x1080', width: 1920, height: 1080 },
];

const work = mkdtempSync(join(tmpdir(), 'lumora-screens-e2e-'));
// Two folders whose paths differ only at their end, as an exam cell names them.
const base = join(work, 'exam-cell', 'december-examinations-2026', 'semester-end-answer-sheets');
const watch = join(base, 'scanner-drop-folder');
const output = join(base, 'station-output-folder');
let stack;
let page;

function synthesize(dir, args) {
  const r = spawnSync(join(ROOT, 'build/lumora-synth'), ['--out', dir, ...args], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  return readdirSync(dir).filter((f) => f.endsWith('.pdf')).sort().map((f) => join(dir, f));
}

function drop(source, name) {
  const tmp = join(work, `.${name}.part`);
  copyFileSync(source, tmp);
  renameSync(tmp, join(watch, name));
}

// Saves the screen at every size, and checks it at each: nothing wider than the window.
async function atEverySize(name, check = async () => {}) {
  for (const size of SIZES) {
    await page.setViewportSize({ width: size.width, height: size.height });
    await page.waitForTimeout(400); // panels and tables settle on the new width
    await page.mouse.move(2, size.height - 2);
    const overflow = await page.evaluate(() => {
      const root = document.scrollingElement;
      const wide = [...document.querySelectorAll('.app-content *')].filter((el) => {
        const style = getComputedStyle(el);
        return el.scrollWidth > el.clientWidth + 1 && /(auto|scroll)/.test(style.overflowX) && el.clientWidth > 0;
      });
      return { page: root.scrollWidth - root.clientWidth, scrollers: wide.map((el) => `${el.className}`.slice(0, 60)) };
    });
    await stack.screenshot(`screen-${name}-${size.name}`);
    assert.equal(overflow.page, 0, `${name} at ${size.name}: the page scrolls sideways`);
    assert.deepEqual(overflow.scrollers, [], `${name} at ${size.name}: panels that scroll sideways`);
    await check(size);
  }
}

before(async () => {
  mkdirSync(watch, { recursive: true });
  mkdirSync(output, { recursive: true });
  const clean = synthesize(join(work, 'clean'), ['--seed', '3', '--count', '3']);
  const flagged = synthesize(join(work, 'flagged'), ['--seed', '4', '--count', '1', '--vary-marking']);
  stack = await startStack({ seedDir: join(work, 'clean') });
  stack.sheets = { clean, flagged };
  stack.writeStore('scan-folders.json', { input_folder: watch, output_folder: output, pause_on_review: true });
  // A second window with the same paper: two exam sessions whose names differ only at the end.
  const state = stack.server.app.state;
  state.windows.push({
    ...state.windows[0],
    uuid: 'c0000000-0000-4000-8000-000000000002',
    name: 'Supplementary Examinations 2026',
    short_name: 'SUP26',
  });
});
after(async () => {
  await stack?.stop();
  rmSync(work, { recursive: true, force: true });
});

describe('screens at 1280×800 and 1920×1080', { concurrency: false }, () => {
  test('the lock screen: the PIN shows as dots only', async () => {
    page = await stack.open();
    await signIn(page);
    await page.goto(new URL(CONSOLE_PATH, page.url()).href);
    await page.locator('.lock-card').click({ timeout: 20000 });
    await page.locator('.lock-pin .ant-otp input').first().click();
    await page.keyboard.type('123');
    await atEverySize('lock', async () => {
      const shown = await page.locator('.lock-pin').innerText();
      assert.doesNotMatch(shown, /[123]/, 'no digit of the PIN is drawn');
      assert.deepEqual(await page.locator('.lock-pin .ant-otp-mask-icon').allInnerTexts(), ['•', '•', '•']);
    });
    await page.keyboard.type('456');
    await page.getByText('Welcome back').waitFor({ state: 'hidden' });
  });

  test('the picker: two sessions of one paper, each shown whole with its window first', async () => {
    const picker = page.getByRole('combobox', { name: 'Exam session' });
    await picker.click();
    const options = page.locator('.session-picker-popup .ant-select-item-option');
    await options.nth(1).waitFor();
    await atEverySize('picker-open', async () => {
      const seen = await options.evaluateAll((els) =>
        els.map((el) => {
          const content = el.querySelector('.ant-select-item-option-content');
          return { text: el.innerText, cut: [...content.querySelectorAll('*')].some((c) => c.scrollWidth > c.clientWidth + 1) };
        }),
      );
      assert.equal(seen.length, 2);
      for (const option of seen) assert.equal(option.cut, false, `${option.text} is cut`);
      assert.match(seen[0].text, /^DEC26 · December Examinations 2026\s+Semester End Answer Sheet$/);
      assert.match(seen[1].text, /^SUP26 · Supplementary Examinations 2026\s+Semester End Answer Sheet$/);
    });
    await options.filter({ hasText: 'SUP26' }).click();
    await page.getByTestId('current-session').getByText('SUP26').waitFor();
  });

  test('the console while scanning, compact and detailed, with the review alert', async () => {
    await page.getByRole('button', { name: 'Start scanning' }).click();
    const banner = page.getByTestId('current-session');
    await banner.getByText('Scanning into').waitFor();
    assert.match(await banner.innerText(), /SUP26/);
    assert.equal(await page.getByRole('combobox', { name: 'Exam session' }).isDisabled(), true);
    stack.sheets.clean.forEach((file, i) => drop(file, `roll-00${i + 1}.pdf`));
    await eventually(() => assert.equal(stack.server.app.state.sheets.length, 3), 120000);
    drop(stack.sheets.flagged[0], 'smudged.pdf');
    await page.getByText('Scanning paused — smudged.pdf needs your review').waitFor({ timeout: 60000 });
    assert.ok(stack.server.app.state.sheets.every((s) => s.scanning_window_format !== 'd0000000-0000-4000-8000-000000000001'), 'filed under the chosen session');

    const roomForFeed = async (size) => {
      const room = await page.evaluate(() => {
        const panel = document.querySelector('.panel-middle');
        const row = document.querySelector('.feed-table tbody tr');
        const header = document.querySelector('.feed-header');
        return { panel: panel.clientHeight, row: row?.getBoundingClientRect().height ?? 33, header: header.getBoundingClientRect().height };
      });
      const rows = Math.floor((room.panel - room.header - 30) / room.row);
      assert.ok(rows >= 5, `at ${size.name} the feed shows ${rows} rows (${JSON.stringify(room)})`);
    };
    await page.getByText('Compact', { exact: true }).click();
    await atEverySize('console-compact-alert', roomForFeed);
    await page.getByText('Detailed', { exact: true }).click();
    await page.locator('section.pipeline-detailed').waitFor();
    await atEverySize('console-detailed-alert', roomForFeed);
  });

  test('the folder drawer tells the two folders apart', async () => {
    await page.getByRole('button', { name: 'Scan folders' }).click();
    const drawer = page.locator('.ant-drawer-open').filter({ hasText: 'Scan folders' });
    await drawer.getByLabel('Watch Folder').waitFor();
    await atEverySize('folders', async () => {
      for (const [label, path] of [['Watch Folder', watch], ['Output Folder', output]]) {
        const box = drawer.getByLabel(label);
        assert.equal(await box.inputValue(), path);
        // The whole path is in view: nothing scrolled away inside the box.
        assert.equal(await box.evaluate((el) => el.scrollWidth <= el.clientWidth + 1 && el.scrollHeight <= el.clientHeight + 1), true, label);
      }
    });
    await drawer.locator('.ant-drawer-close').click();
    await drawer.waitFor({ state: 'detached' });
  });

  test('the history and the group table fit their panels', async () => {
    await page.getByRole('button', { name: 'Full history →' }).click();
    await page.getByText('Showing 4 of 4 copies').waitFor();
    await page.locator('.history-thumb img').first().waitFor();
    // The side panel ends inside the window (its bars scroll within it when there are many).
    await atEverySize('history', async (size) => {
      const bottom = await page.locator('.history-side').evaluate((el) => el.getBoundingClientRect().bottom);
      assert.ok(bottom <= size.height, `the side panel ends at ${bottom} px of ${size.height}`);
    });
    await page.getByRole('button', { name: '← Scanning console' }).click();
    await page.locator('.rail-card').filter({ hasText: 'Your uploads' }).click();
    const table = page.locator('.group-table');
    await table.locator('tbody tr.ant-table-row').nth(2).waitFor({ timeout: 20000 });
    await atEverySize('group-table');
  });

  test('Forgot PIN clears it and says so; a new PIN is set, a mistyped confirmation corrected; wrong PINs say why they sign out', async () => {
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.getByRole('button', { name: '← Scanning console' }).click().catch(() => {});
    await page.getByRole('button', { name: 'Lock' }).click();
    await page.getByRole('button', { name: 'Forgot PIN? Sign in again' }).click();
    const note = page.locator('.login-note');
    await note.getByText('Your unlock PIN was cleared. Sign in again, then set a new PIN.').waitFor();
    await stack.screenshot('screen-forgot-pin-1280x800');
    assert.equal(stack.server.app.state.users.find((u) => u.username === 'demo').pin, undefined, 'the stand-in forgot the PIN');

    await signInByEmail(page);
    await page.goto(new URL(CONSOLE_PATH, page.url()).href);
    const dialog = page.getByRole('dialog', { name: 'Set an unlock PIN' });
    await dialog.waitFor({ timeout: 20000 });
    const boxes = (label) => dialog.getByRole('group', { name: label }).locator('input');
    await boxes('PIN').first().click();
    await page.keyboard.type('654321');
    await boxes('Confirm PIN').first().click();
    await page.keyboard.type('654322');
    await dialog.getByText('The two PINs do not match!').waitFor();
    assert.deepEqual(await boxes('Confirm PIN').evaluateAll((els) => els.map((e) => e.value).join('')), '', 'the wrong confirmation is emptied');
    await stack.screenshot('screen-pin-mismatch-1280x800');
    await page.keyboard.type('654321');
    await dialog.getByRole('button', { name: 'Set PIN' }).click();
    await dialog.waitFor({ state: 'hidden' });
    assert.equal(stack.server.app.state.users.find((u) => u.username === 'demo').pin, '654321');

    // Two tries left: two wrong PINs end the session, and the sign-in page says why.
    for (const session of stack.server.app.state.sessions.values()) session.pinAttemptsLeft = 2;
    await page.getByRole('button', { name: 'Lock' }).click();
    await page.locator('.lock-card').click();
    await page.locator('.lock-pin .ant-otp input').first().click();
    await page.keyboard.type('000000');
    await page.getByText('Wrong PIN. 1 try left before you have to sign in again.').waitFor();
    await page.keyboard.type('000000');
    await note.getByText('You were signed out after too many wrong PINs. Sign in again to continue.').waitFor();
  });

  test('a scanning window: the search never offers an employee already allocated, so a click always adds', async () => {
    await signInByEmail(page);
    await page.goto(new URL('/assessment/digital-evaluation/answer-sheet-scanning-window/?action=edit&uuid=c0000000-0000-4000-8000-000000000001', page.url()).href);
    const drawer = page.locator('.ant-drawer-open');
    const employees = drawer.locator('.ant-form-item').filter({ hasText: 'Allocated Employees' });
    await employees.locator('.ant-tag').filter({ hasText: 'Demo Operator' }).waitFor({ timeout: 20000 });
    await employees.locator('.ant-select-selector').click();
    await page.keyboard.type('Operator');
    const options = page.locator('.ant-select-dropdown:not(.ant-select-dropdown-hidden) .ant-select-item-option');
    await options.filter({ hasText: 'Ravi Kumar' }).waitFor();
    assert.deepEqual(await options.filter({ hasText: 'Demo Operator' }).count(), 0, 'the allocated employee is not offered');
    await stack.screenshot('screen-window-employees-1280x800');
    await options.filter({ hasText: 'Ravi Kumar' }).click();
    assert.deepEqual(await employees.locator('.ant-tag').allInnerTexts(), ['Demo Operator', 'Ravi Kumar']);
    await drawer.getByRole('button', { name: 'Update' }).click();
    await eventually(() => assert.deepEqual(stack.server.app.state.windows[0].allocations, ['e-0004', 'e-0002']), 10000);
  });
});
