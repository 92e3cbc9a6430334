// Review benchmark, in Chromium against `build/lumora serve` and the stand-in: the time from
// opening the issues drawer on a flagged copy to page 1 drawn with its detected marks, and from
// "Accept & next" to the next copy shown (its page 1 and marks drawn), on 300 dpi pages. The
// baseline, measured in the same run, is the host's get_page_preview of the same pages
// (`lumora invoke --lines`, the process start subtracted). Prints medians, the ratios to the
// baseline and the goals (drawer ≤ 2 × preview; accept ≤ 150 ms + preview).
//
//   LUMORA_E2E_SERVER_PORT=8841 node bench/review/review_bench.mjs [--copies 8] [--trace]
//
// --trace prints, for every timed step, the host commands the page called (start and end in ms
// from the step's start, answer size) and when the step ended, and the page's busiest functions
// over all steps (a CPU profile): where the time goes.
//
// Needs build/lumora (with the UI built against the same stand-in port) and build/lumora-synth.
import { spawnSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { ROOT, startStack } from '../../tests/e2e/lib/stack.mjs';
import { openConsole, signIn } from '../../tests/e2e/lib/flows.mjs';

const args = process.argv.slice(2);
const COPIES = args.includes('--copies') ? Number(args[args.indexOf('--copies') + 1]) : 8;
const TRACE = args.includes('--trace');
const LUMORA = join(ROOT, 'build/lumora');
const SYNTH = join(ROOT, 'build/lumora-synth');
const SESSION = 'd0000000-0000-4000-8000-000000000001';

const work = mkdtempSync(join(tmpdir(), 'lumora-review-bench-'));
const output = join(work, 'output');
const synth = join(work, 'sheets');
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

function run(cmd, argv, input) {
  const r = spawnSync(cmd, argv, { encoding: 'utf8', input, maxBuffer: 256 << 20 });
  if (r.status !== 0) throw new Error(`${cmd} ${argv[0]}: ${r.stderr}`);
  return r.stdout;
}

// Files every sheet as a copy in review: the roll number flagged "hard to read" with its value
// complete, so that the overlay is drawn and Accept is open.
function fileCopies() {
  const names = readdirSync(synth).filter((f) => f.endsWith('.pdf')).sort();
  names.forEach((name, i) => {
    const result = JSON.parse(run(LUMORA, ['read', join(synth, name), '--template', join(synth, 'template.json'), '--blank', join(synth, 'blank.png')]));
    result.fields[0].flagged = true;
    const scannedAt = new Date(Date.now() - 3600000 + i * 1000).toISOString();
    const inbox = mkdtempSync(join(work, 'in-'));
    copyFileSync(join(synth, name), join(inbox, name));
    const record = {
      scanning_window_format: SESSION, scanned_at: scannedAt, scanned_by: 'demo', result,
      mask_config: { pages_to_mask: 1, total_sheets: null, b_copy: null }, page_count_mismatch: false, duplicate_count: 0,
    };
    run(LUMORA, ['invoke', 'finalize_scan', JSON.stringify({
      pdfPath: join(inbox, name), outputFolder: output, decision: 'pending', resultJson: JSON.stringify(record),
      windowShortName: 'DEC26', formatShortName: 'SEM-END', scannedAt,
    })]);
  });
  const dir = join(output, 'pending', 'DEC26', 'SEM-END');
  return readdirSync(dir).sort().map((stem) => ({ stem, pdf: join(dir, stem, `${stem}.pdf`) }));
}

// get_page_preview per call: R calls in one process less one call, divided by R - 1.
function previewMs(pdf, repeats = 5) {
  const time = (n) => {
    const line = JSON.stringify({ command: 'get_page_preview', args: { pdfPath: pdf } });
    const t0 = process.hrtime.bigint();
    run(LUMORA, ['invoke', '--lines'], `${Array(n).fill(line).join('\n')}\n`);
    return Number(process.hrtime.bigint() - t0) / 1e6;
  };
  return (time(repeats) - time(1)) / (repeats - 1);
}

// In the page: records every host command (name, start, end, answer size) for --trace.
function recordCalls() {
  window.benchCalls = [];
  const fetchBefore = window.fetch;
  window.fetch = async (input, init) => {
    if (String(input).includes('/__bridge/call') === false) return fetchBefore(input, init);
    const { name, args } = JSON.parse(init.body);
    const about = name === 'get_page_preview' ? ` ${args.pdfPath.split('/').pop()} at ${args.scale ?? 1}` : '';
    const call = { name: name + about, start: performance.now() };
    window.benchCalls.push(call);
    const response = await fetchBefore(input, init);
    const text = await response.clone().text();
    call.end = performance.now();
    call.bytes = text.length;
    return response;
  };
}

// The host commands of one step, from t0 (performance.now in the page) to its end.
async function printTrace(page, label, t0, ms) {
  const calls = await page.evaluate((from) => window.benchCalls.filter((c) => (c.end ?? Infinity) >= from), t0);
  const seen = await page.evaluate((from) => window.benchSeen.filter((c) => c.at >= from), t0);
  console.log(`  ${label}: ${ms.toFixed(1)} ms`);
  for (const c of seen) console.log(`    ${(c.at - t0).toFixed(1).padStart(8)}  shows: ${c.seen}`);
  for (const c of calls) {
    const end = c.end === undefined ? 'open' : (c.end - t0).toFixed(1);
    console.log(`    ${(c.start - t0).toFixed(1).padStart(8)} → ${end.padStart(8)}  ${c.name} (${c.bytes ?? '?'} chars)`);
  }
}

// The page's JavaScript functions by time spent in them (self time), from a CPU profile.
function printProfile(profile, top = 15) {
  const self = new Map();
  const byId = new Map(profile.nodes.map((n) => [n.id, n]));
  const dt = profile.timeDeltas;
  profile.samples.forEach((id, i) => {
    const { functionName, url, lineNumber } = byId.get(id).callFrame;
    const key = `${functionName || '(anonymous)'} ${url.split('/').pop()}:${lineNumber + 1}`;
    self.set(key, (self.get(key) ?? 0) + (dt[i + 1] ?? 0) / 1000);
  });
  const total = [...self.values()].reduce((a, b) => a + b, 0);
  console.log(`  page CPU profile over the timed steps: ${total.toFixed(0)} ms sampled; self time:`);
  for (const [key, ms] of [...self].sort((a, b) => b[1] - a[1]).slice(0, top)) console.log(`    ${ms.toFixed(1).padStart(8)} ms  ${key}`);
}

// In the page: waits until the drawer shows `fileName` with page 1 and its marks drawn. With
// --trace, every change of what the drawer shows (title, file name, page drawn) is kept with its time.
function defineWait() {
  window.benchSeen = [];
  window.benchShown = (fileName) =>
    new Promise((resolve) => {
      const tick = () => {
        const drawer = document.querySelector('.issues-drawer');
        const name = drawer?.querySelector('.review-file-name')?.textContent;
        const seen = `${drawer?.querySelector('.issues-drawer-title')?.textContent ?? 'no drawer'} | ${name ?? '-'}${drawer?.querySelector('[data-page1-drawn]') ? ' | drawn' : ''}`;
        if (window.benchSeen.at(-1)?.seen !== seen) window.benchSeen.push({ at: performance.now(), seen });
        if (name === fileName && drawer.querySelector('[data-page1-drawn]')) resolve();
        else requestAnimationFrame(tick);
      };
      tick();
    });
}

mkdirSync(output, { recursive: true });
run(SYNTH, ['--out', synth, '--seed', '21', '--count', String(COPIES + 1), '--dpi', '300']);
const copies = fileCopies();
const stack = await startStack();
try {
  const state = stack.server.app.state;
  state.policies[0].template = JSON.parse(readFileSync(join(synth, 'template.json'), 'utf8'));
  const page = await stack.open();
  await signIn(page);
  await openConsole(page, { timeout: 30000 });
  await page.getByRole('button', { name: 'Scan folders' }).click();
  const folders = page.locator('.ant-drawer').filter({ hasText: 'Scan folders' });
  await folders.getByLabel('Watch Folder').fill(work);
  await folders.getByLabel('Output Folder').fill(output);
  await folders.getByRole('button', { name: 'Save' }).click();
  // antd keeps a closed drawer mounted: wait for its open state to go.
  await page.locator('.ant-drawer-open').filter({ hasText: 'Scan folders' }).waitFor({ state: 'detached' });
  await page.waitForFunction(() => document.body.textContent.includes('Needs review'));

  await page.evaluate(defineWait);
  let profiler = null;
  if (TRACE) {
    await page.evaluate(recordCalls);
    profiler = await page.context().newCDPSession(page);
    await profiler.send('Profiler.enable');
    await profiler.send('Profiler.setSamplingInterval', { interval: 200 });
    await profiler.send('Profiler.start');
  }
  const fileName = (stem) => `${stem.replace(/_\d{4}-\d{2}-\d{2}T[\d_-]+Z$/, '')}.pdf`;
  // The oldest half is accepted in turn below ("Accept & next" shows the oldest copy left), the
  // newest half is opened one by one here.
  const half = Math.ceil(copies.length / 2);
  const oldest = copies.slice(0, half);
  const newest = copies.slice(half);
  // Drawer open → page 1 with marks, on copies not seen before (nothing cached), drawer closed between.
  const open = [];
  for (const { stem } of newest) {
    const [t0, ms] = await page.evaluate(async ([s, name]) => {
      const t0 = performance.now();
      const url = new URL(location.href);
      url.searchParams.set('view', 'issues');
      url.searchParams.set('stem', s);
      history.pushState(null, '', url);
      dispatchEvent(new PopStateEvent('popstate'));
      await window.benchShown(name);
      return [t0, performance.now() - t0];
    }, [stem, fileName(stem)]);
    open.push(ms);
    if (TRACE) await printTrace(page, `open ${fileName(stem)}`, t0, ms);
    await page.keyboard.press('Escape');
    await page.locator('.issues-drawer').waitFor({ state: 'hidden' });
  }

  // Accept & next → the next copy shown, through the oldest copies.
  const rest = oldest;
  await page.evaluate(([s]) => {
    const url = new URL(location.href);
    url.searchParams.set('view', 'issues');
    url.searchParams.set('stem', s);
    history.pushState(null, '', url);
    dispatchEvent(new PopStateEvent('popstate'));
  }, [rest[0].stem]);
  await page.evaluate((name) => window.benchShown(name), fileName(rest[0].stem));
  const accept = [];
  for (let i = 1; i < rest.length; i++) {
    const [t0, ms] = await page.evaluate(async (name) => {
      const button = [...document.querySelectorAll('.issues-drawer button')].find((b) => b.textContent.includes('Accept & next'));
      const t0 = performance.now();
      button.click();
      await window.benchShown(name);
      return [t0, performance.now() - t0];
    }, fileName(rest[i].stem));
    accept.push(ms);
    if (TRACE) await printTrace(page, `accept → ${fileName(rest[i].stem)}`, t0, ms);
  }

  if (profiler) printProfile((await profiler.send('Profiler.stop')).profile);
  const preview = median(copies.map((c) => previewMs(c.pdf)));
  const openMs = median(open);
  const acceptMs = median(accept);
  console.log(`review bench: ${copies.length} copies, 300 dpi pages, medians`);
  console.log(`  baseline get_page_preview       ${preview.toFixed(1)} ms`);
  console.log(`  drawer open → marks drawn       ${openMs.toFixed(1)} ms  ratio ${(openMs / preview).toFixed(2)} (goal ≤ 2.00)`);
  console.log(`  accept → next copy drawn        ${acceptMs.toFixed(1)} ms  ratio ${(acceptMs / preview).toFixed(2)}; over preview ${(acceptMs - preview).toFixed(1)} ms (goal ≤ 150)`);
} finally {
  await stack.stop();
  rmSync(work, { recursive: true, force: true });
}
