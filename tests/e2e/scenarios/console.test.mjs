// The scanning console as an operator uses it: set the PIN, choose folders by typed path, start,
// drop clean, flagged and unreadable sheets, pause on review, Pause during a read, a Pause that
// holds while PDFs keep coming, the stop after three unreadable PDFs and each rejection's own
// reason, offline, and the lock by inactivity.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readdirSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { ROOT, startStack } from '../lib/stack.mjs';
import { CONSOLE_PATH, eventually, signIn } from '../lib/flows.mjs';
import { jpeg2000Pdf, passwordPdf, textOnlyPdf, whitePagePdf } from '../lib/oddPdfs.mjs';

const SYNTH = join(ROOT, 'build/lumora-synth');

let stack;
let page;
let sheets; // synthesized PDFs: {clean: [...], flagged: [...]}
const work = mkdtempSync(join(tmpdir(), 'lumora-console-e2e-'));
const watch = join(work, 'watch folder');
const output = join(work, 'output');

// Sheets from the synthesizer: clean ones, and ones with faint, ragged marks and stray strokes
// that the reader flags for review.
function synthesize() {
  const make = (dir, args) => {
    const r = spawnSync(SYNTH, ['--out', dir, ...args], { encoding: 'utf8' });
    assert.equal(r.status, 0, r.stderr);
    return readdirSync(dir).filter((f) => f.endsWith('.pdf')).sort().map((f) => join(dir, f));
  };
  return {
    clean: make(join(work, 'clean'), ['--seed', '3', '--count', '5']),
    // A candidate left a column of the booklet number empty: the reader must flag it.
    flagged: make(join(work, 'flagged'), ['--seed', '4', '--count', '1', '--vary-marking']),
    // A document scanner in its black-and-white mode: 1 bit per pixel, CCITT Group 4.
    blackAndWhite: make(join(work, 'black-and-white'), ['--seed', '5', '--count', '1', '--encoding', 'ccitt-g4']),
  };
}

// Drops a file into the watch folder under a new name (written elsewhere, then renamed in, as a
// scanner would finish it).
function drop(source, name) {
  const tmp = join(work, `.${name}.part`);
  copyFileSync(source, tmp);
  renameSync(tmp, join(watch, name));
}
function dropJunk(name) {
  writeFileSync(join(watch, name), 'this is not a PDF');
}
// Drops a PDF that `make(path)` writes.
function dropMade(make, name) {
  const tmp = join(work, `.${name}.part`);
  make(tmp);
  renameSync(tmp, join(watch, name));
}
const inWatch = () => readdirSync(watch).filter((f) => f.endsWith('.pdf'));

const feedRows = (text) => page.locator('.feed-table tbody tr').filter({ hasText: text });
const detail = () => page.locator('.detail-panel');
const state = () => page.getByTestId('console-state');

// The web view's own network state, without cutting the bridge to the host.
async function setOnline(online) {
  await page.evaluate((on) => {
    Object.defineProperty(navigator, 'onLine', { configurable: true, get: () => on });
    window.dispatchEvent(new Event(on ? 'online' : 'offline'));
  }, online);
}

before(async () => {
  mkdirSync(watch, { recursive: true });
  mkdirSync(output, { recursive: true });
  sheets = synthesize();
  stack = await startStack({ seedDir: join(work, 'clean') });
  // The demo operator starts without an unlock PIN.
  stack.server.app.state.users.find((u) => u.username === 'demo').pin = null;
});
// A tiny file system for the output folder, filled up (needs the right to mount, as root on a
// machine of our own; elsewhere the full-disk test is skipped).
const fullDisk = join(work, 'full disk');
function mountFullDisk() {
  mkdirSync(fullDisk, { recursive: true });
  if (spawnSync('mount', ['-t', 'tmpfs', '-o', 'size=256k', 'tmpfs', fullDisk]).status !== 0) return false;
  spawnSync('dd', ['if=/dev/zero', `of=${join(fullDisk, 'filler')}`, 'bs=1k', 'count=256']);
  return true;
}

after(async () => {
  await stack?.stop();
  spawnSync('umount', [fullDisk]);
  rmSync(work, { recursive: true, force: true });
});

describe('scanning console', { concurrency: false }, () => {
  test('without a PIN: the PIN dialog cannot be dismissed and Start waits for it; then the PIN is set', async () => {
    page = await stack.open();
    await signIn(page);
    await page.goto(new URL(CONSOLE_PATH, page.url()).href);
    const dialog = page.getByRole('dialog', { name: 'Set an unlock PIN' });
    await dialog.waitFor({ timeout: 20000 });
    // The only exam session is chosen by itself.
    await page.getByText('Exam session selected').waitFor();
    await page.keyboard.press('Escape');
    assert.equal(await dialog.isVisible(), true);
    assert.equal(await dialog.getByRole('button', { name: 'Cancel' }).count(), 0);
    assert.equal(await page.getByRole('button', { name: 'Start scanning' }).isDisabled(), true);
    await dialog.getByRole('textbox').first().click();
    await page.keyboard.type('123456');
    await dialog.locator('.ant-otp').nth(1).locator('input').first().click();
    await page.keyboard.type('123456');
    await dialog.getByRole('button', { name: 'Set PIN' }).click();
    await dialog.waitFor({ state: 'hidden' });
    await page.getByRole('button', { name: 'Lock' }).waitFor();
  });

  test('folders by typed path: the host refuses a missing folder, then both are saved', async () => {
    await page.getByRole('button', { name: 'Scan folders' }).click();
    const drawer = page.locator('.ant-drawer').filter({ hasText: 'Scan folders' });
    await drawer.getByLabel('Watch Folder').fill(join(work, 'no such folder'));
    await drawer.getByLabel('Output Folder').fill(output);
    await drawer.getByRole('button', { name: 'Save' }).click();
    await drawer.getByText(/no such folder/i).first().waitFor();
    await drawer.getByLabel('Watch Folder').fill(watch);
    await drawer.getByRole('button', { name: 'Save' }).click();
    await page.locator('.ant-drawer-open').filter({ hasText: 'Scan folders' }).waitFor({ state: 'detached' });
    await page.getByText('Ready to scan').waitFor();
    assert.equal(stack.readStore('scan-folders.json').input_folder, watch);
    await stack.screenshot('console-ready');
  });

  test('Start, a clean sheet is read, filed and listed; a flagged one pauses for review', async () => {
    await page.getByRole('button', { name: 'Start scanning' }).click();
    await state().getByText('Scanning').waitFor();
    drop(sheets.clean[0], 'roll sheet 1.pdf');
    await detail().getByText('roll sheet 1.pdf').waitFor({ timeout: 20000 });
    await detail().getByText('All checks passed').waitFor();
    await feedRows('Read cleanly').first().waitFor();
    assert.deepEqual(inWatch(), []);
    drop(sheets.blackAndWhite[0], 'black and white.pdf');
    await detail().getByText('black and white.pdf').waitFor({ timeout: 20000 });
    await detail().getByText('All checks passed').waitFor();
    assert.equal(await feedRows('Read cleanly').count(), 2);
    assert.deepEqual(inWatch(), []);
    drop(sheets.flagged[0], 'smudged.pdf');
    await page.getByText('Scanning paused — smudged.pdf needs your review').waitFor({ timeout: 20000 });
    await state().getByText('Paused').waitFor();
    await detail().getByText('Needs your review').waitFor();
    await stack.screenshot('console-review-compact');
    await page.getByRole('button', { name: 'Keep scanning' }).click();
    await state().getByText('Scanning').waitFor();
  });

  test('a duplicate check the server never answers: the console shows the stall, then files the sheet unchecked', async () => {
    stack.server.app.faults.add({ method: 'POST', path: '/v1/digital_evaluation/scanned_answer_sheet/by_format/*', stall: true });
    try {
      const started = Date.now();
      drop(sheets.clean[4], 'stalled check.pdf');
      // In place of "No problems": which step waits, for how long.
      await page.getByText(/Stalled — stalled check\.pdf: waiting \d+ s for the server's duplicate check/).waitFor({ timeout: 30000 });
      assert.equal(await page.getByText('No problems').count(), 0);
      await stack.screenshot('console-stalled-duplicate-check');
      // The check's time limit (15 s) counts it as failed: the sheet is filed, the note goes.
      await detail().getByText('stalled check.pdf').waitFor({ timeout: 30000 });
      await page.getByText(/Stalled — /).waitFor({ state: 'detached' });
      console.log(`e2e: stalled duplicate check ended, sheet filed after ${Date.now() - started} ms`);
      assert.deepEqual(inWatch(), []);
    } finally {
      stack.server.app.faults.clear();
    }
  });

  test('Pause during a read keeps the PDF in the watch folder; Resume reads it', async () => {
    // Pause the moment the "Now" row shows, while the host is still inside the read.
    await page.evaluate(() => {
      const seen = new MutationObserver(() => {
        if (document.querySelector('[data-testid="feed-now"]')) {
          seen.disconnect();
          [...document.querySelectorAll('button')].find((b) => b.textContent === 'Pause')?.click();
        }
      });
      seen.observe(document.body, { childList: true, subtree: true });
    });
    drop(sheets.clean[1], 'paused mid read.pdf');
    await state().getByText('Paused').waitFor({ timeout: 20000 });
    await page.getByRole('button', { name: 'Resume scanning' }).waitFor();
    assert.deepEqual(inWatch(), ['paused mid read.pdf']);
    assert.equal(await detail().getByText('paused mid read.pdf').count(), 0);
    await page.getByRole('button', { name: 'Resume scanning' }).click();
    await detail().getByText('paused mid read.pdf').waitFor({ timeout: 20000 });
    assert.deepEqual(inWatch(), []);
  });

  test('Pause holds: PDFs dropped after it are not read until Resume', async () => {
    await page.getByRole('button', { name: 'Pause', exact: true }).click();
    await state().getByText('Nothing new will be read').waitFor();
    drop(sheets.clean[3], 'after pause 1.pdf');
    drop(sheets.clean[0], 'after pause 2.pdf');
    // Long enough for the watcher, the counts and the 3-second age rule several times over.
    await page.waitForTimeout(9000);
    assert.deepEqual(inWatch().sort(), ['after pause 1.pdf', 'after pause 2.pdf']);
    await state().getByText('Nothing new will be read').waitFor();
    await eventually(async () => assert.equal(await page.locator('button[data-stage="inbox"] strong').textContent(), '2'));
    await page.getByRole('button', { name: 'Resume scanning' }).click();
    await eventually(() => assert.deepEqual(inWatch(), []), 30000);
    await detail().getByText(/^after pause \d\.pdf$/).waitFor();
  });

  test('three unreadable PDFs in a row are rejected, each with its reason, and stop the loop titled for them', async () => {
    dropJunk('junk.pdf');
    dropMade(textOnlyPdf, 'typed.pdf');
    dropMade((path) => passwordPdf(sheets.clean[1], path), 'locked.pdf');
    await page.getByText('Scanning stopped — 3 PDFs in a row could not be read').waitFor({ timeout: 90000 });
    assert.equal(await page.getByText(/watch folder could not be read/).count(), 0);
    await page.getByTestId('stop-error').getByText('3 PDFs in a row could not be read, so scanning stopped.', { exact: false }).waitFor();
    await state().getByText('Stopped', { exact: true }).waitFor();
    for (const reason of ['Not a PDF file, or a damaged one', 'No scanned page image in this PDF', 'The PDF is password-protected']) {
      await eventually(async () => assert.equal(await feedRows(reason).count(), 1, reason), 15000);
    }
    assert.equal(await feedRows('This PDF could not be read').count(), 0);
    assert.deepEqual(inWatch(), []);
    await page.getByText('Detailed', { exact: true }).click();
    await page.locator('div.pipeline-detailed').waitFor();
    await stack.screenshot('console-stopped-detailed');
  });

  test('an image the station cannot decode and a page without corner marks: rejected with their reasons and what to do', async () => {
    await page.getByRole('button', { name: 'Resume scanning' }).click();
    dropMade(jpeg2000Pdf, 'jpeg 2000.pdf');
    await eventually(async () => assert.equal(await feedRows('The scanned page is in an image format the station cannot read').count(), 1), 30000);
    await detail().getByText('Set the scanner to save pages as JPEG (colour or greyscale), then scan again.', { exact: false }).waitFor();
    dropMade(whitePagePdf, 'blank page.pdf');
    await eventually(async () => assert.equal(await feedRows('Template not matched: 0 of 4 corner marks found').count(), 1), 30000);
    await detail().getByText('Rescan the page straight, or check the template.', { exact: false }).waitFor();
    await stack.screenshot('console-rejected-reason');
    await page.getByRole('button', { name: 'Pause', exact: true }).click();
    await state().getByText('Nothing new will be read').waitFor();
  });

  test('offline: reading goes on, queued copies are held, the alert counts them', async () => {
    await setOnline(false);
    try {
      await offlineScan();
    } finally {
      await setOnline(true);
    }
    await state().getByText('Scanning', { exact: true }).waitFor();
  });

  async function offlineScan() {
    await page.getByRole('button', { name: 'Resume scanning' }).click();
    await state().getByText('Scanning offline').waitFor();
    drop(sheets.clean[2], 'offline.pdf');
    await detail().getByText('offline.pdf').waitFor({ timeout: 20000 });
    await detail().locator('.status-pill').getByText('Saved locally').waitFor();
    await page.getByText("Can't reach Lumora — uploads are on hold").waitFor();
    await page.getByText(/Keep scanning\. \d+ sheets? (is|are) saved on this computer/).waitFor();
    await stack.screenshot('console-offline-detailed');
  }

  test('inactivity: the warning counts down, the station locks and opens again with the PIN', async () => {
    await page.getByRole('button', { name: 'Pause', exact: true }).click();
    await state().getByText('Paused').waitFor();
    await page.mouse.move(5, 5);
    await page.clock.install();
    await page.clock.fastForward(600000 - 20000);
    await page.getByText(/Locking in \d+ s/).waitFor();
    await page.getByText('Move the mouse or press any key to stay signed in.').waitFor();
    await page.clock.fastForward(25000);
    await page.getByText('Welcome back').waitFor();
    await page.getByText('Lumora locked itself after 10 minutes without activity.').waitFor();
    await eventually(() => assert.equal(stack.readStore('auth.json').locked_user, 'demo'));
    // The PIN boxes take the digits as soon as the card is clicked, and again after a wrong PIN.
    await page.locator('.lock-card').click();
    await stack.screenshot('lock-screen');
    await page.keyboard.type('111111');
    await page.getByText('Wrong PIN. 4 tries left before you have to sign in again.').waitFor();
    await page.keyboard.type('123456');
    await page.getByText('Welcome back').waitFor({ state: 'hidden' });
    await eventually(() => assert.equal(stack.readStore('auth.json').locked_user, undefined), 15000);
    // Locked means paused, and it stays paused after unlocking.
    await page.getByRole('button', { name: 'Resume scanning' }).waitFor();
  });

  test('opened from the sidebar, the console leaves none of the sidebar\'s tooltips on screen', async () => {
    await page.goto(new URL('/home', page.url()).href);
    await page.getByRole('menuitem', { name: 'Assessment' }).click();
    // The console collapses the sidebar under the pointer, then locks at once.
    await page.getByRole('menuitem', { name: 'Answer Sheet Scanning' }).click();
    await page.getByText('Welcome back').waitFor();
    // Locked on opening, not for inactivity: the screen says which.
    await page.getByText('The scanning console opens behind your unlock PIN.').waitFor();
    assert.equal(await page.getByText(/10 minutes without activity/).count(), 0);
    await page.mouse.move(700, 400);
    await page.locator('.lock-card').click();
    await page.keyboard.type('123456');
    await page.getByText('Welcome back').waitFor({ state: 'hidden' });
    await page.getByRole('button', { name: /^(Start|Resume) scanning$/ }).waitFor();
    await page.waitForTimeout(500); // a tooltip opens after its delay
    assert.equal(await page.locator('.ant-tooltip:not(.ant-tooltip-hidden)').count(), 0);
  });

  test('a 230-character display name is cut short in the header: Lock stays in reach, the whole name shows on hover', async () => {
    const demo = stack.server.app.state.users.find((u) => u.username === 'demo');
    const usual = demo.display_name;
    demo.display_name = 'Examination Cell Operator '.repeat(9).slice(0, 230);
    try {
      await page.reload();
      const welcome = page.getByText('Welcome back');
      await welcome.waitFor({ timeout: 20000 });
      await page.locator('.lock-card').click();
      await page.keyboard.type('123456');
      await welcome.waitFor({ state: 'hidden' });
      const lock = page.getByRole('button', { name: 'Lock' });
      // Every check a click makes (visible, inside the page, not covered by another element), without locking.
      await lock.click({ trial: true, timeout: 5000 });
      const box = await lock.boundingBox();
      assert.ok(box && box.x + box.width <= 1200, `Lock lies at ${JSON.stringify(box)}`);
      assert.equal(await page.locator('.user-menu-name').evaluate((el) => el.scrollWidth > el.clientWidth), true);
      await page.locator('.user-menu').hover();
      await page.getByRole('tooltip').filter({ hasText: demo.display_name }).waitFor();
      await stack.screenshot('console-long-display-name');
    } finally {
      demo.display_name = usual;
    }
  });

  test('a full output disk stops scanning with an alert that says so, and the PDF stays in the watch folder', async (t) => {
    if (!mountFullDisk()) return t.skip('cannot mount a small file system here');
    await page.getByRole('button', { name: 'Scan folders' }).click();
    const drawer = page.locator('.ant-drawer').filter({ hasText: 'Scan folders' });
    await drawer.getByLabel('Output Folder').fill(fullDisk);
    await drawer.getByRole('button', { name: 'Save' }).click();
    await page.locator('.ant-drawer-open').filter({ hasText: 'Scan folders' }).waitFor({ state: 'detached' });
    await page.getByRole('button', { name: /^(Start|Resume) scanning$/ }).click();
    drop(sheets.clean[2], 'no room.pdf');
    await page.getByText('Scanning stopped — the output disk is full').waitFor({ timeout: 30000 });
    await page.getByTestId('stop-error').getByText('No space left on device', { exact: false }).waitFor();
    assert.equal(await page.getByText(/watch folder could not be read/).count(), 0);
    assert.deepEqual(inWatch(), ['no room.pdf']);
    await stack.screenshot('console-disk-full');
  });
});
