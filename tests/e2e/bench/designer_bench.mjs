// Designer benchmark, in headless Chromium against `lumora serve` and the stand-in:
//  1. choosing a 300 dpi reference PDF until the scan is drawn on the canvas, against the bare
//     get_page_preview of the same page through the same bridge (the baseline), each round on a
//     fresh copy of the file so that no cache answers;
//  2. with 4 fiducials and 5 grids of 10×10 drawn: the time per zoom step while the zoom is dragged
//     (click to the next frame painted), and the time of a full redraw of the canvas, against
//     drawing the bare scan image on the same canvas (the baseline). Goal: one frame, 16 ms.
//   node tests/e2e/bench/designer_bench.mjs [--runs N]      (needs build/lumora and build/lumora-synth)
import { spawnSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { ROOT, startStack } from '../lib/stack.mjs';
import { signIn } from '../lib/flows.mjs';

const runs = Number(process.argv[process.argv.indexOf('--runs') + 1]) || 5;
const work = mkdtempSync(join(tmpdir(), 'lumora-designer-bench-'));
const synth = spawnSync(join(ROOT, 'build/lumora-synth'), ['--out', work, '--dpi', '300', '--seed', '3'], { encoding: 'utf8' });
if (synth.status !== 0) throw new Error(synth.stderr);

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (x) => `${x.toFixed(1)} ms`;

// 4 fiducials and 5 grids of 10×10 on the 300 dpi page (template units = its pixels).
function benchTemplate(width, height) {
  const inset = 285;
  const fiducials = [[inset, inset], [width - inset, inset], [inset, height - inset], [width - inset, height - inset]].map(([x, y], i) => ({ id: `fid_${i + 1}`, x, y, error_zone: 60 }));
  const fields = Array.from({ length: 5 }, (_, i) => ({
    type: 'digit_grid', id: `grid_${i + 1}`, columns: 10, rows: 10, bubble_width: 42,
    top_left: { x: 420 + (i % 2) * 900, y: 780 + Math.floor(i / 2) * 800 }, bottom_right: { x: 420 + (i % 2) * 900 + 9 * 66, y: 780 + Math.floor(i / 2) * 800 + 9 * 69 },
    labels: [], system_label: null,
  }));
  return { page_width: width, page_height: height, fiducials, fields, pages_to_mask: 1, total_sheets: null, b_copy: null };
}

const stack = await startStack();
try {
  const page = await stack.open();
  await page.setViewportSize({ width: 1600, height: 1000 });
  await signIn(page);
  const policy = stack.server.app.state.policies[0];
  const png = readFileSync(join(work, 'blank.png'));
  const size = { width: png.readUInt32BE(16) * 1.5, height: png.readUInt32BE(20) * 1.5 }; // blank.png is the 200 dpi design page
  policy.template = benchTemplate(Math.round(size.width), Math.round(size.height));
  await page.goto(new URL(`/assessment/digital-evaluation/answer-sheet-format-policy/?action=edit&uuid=${policy.uuid}`, page.url()).toString());
  await page.getByRole('button', { name: 'Edit Template' }).click();
  const designer = page.locator('.ant-drawer-content').filter({ has: page.getByText('Answer Sheet Template Designer', { exact: true }) }).last();
  const canvas = designer.getByLabel('Reference scan');

  // 1. Reference PDF to scan drawn, against get_page_preview.
  const baseline = [];
  const designed = [];
  for (let i = 0; i < runs; i++) {
    const pdf = join(work, `reference-${i}.pdf`);
    copyFileSync(join(work, 'sheet-0001.pdf'), pdf);
    baseline.push(await page.evaluate(async (pdfPath) => {
      const token = sessionStorage.getItem('lumora.bridgeToken');
      const started = performance.now();
      const res = await fetch('/__bridge/call', { method: 'POST', headers: { 'Content-Type': 'application/json', 'X-Lumora-Token': token }, body: JSON.stringify({ id: 1e9, kind: 'command', name: 'get_page_preview', args: { pdfPath } }) });
      const answer = JSON.parse(await res.text());
      if (typeof answer.ok !== 'string') throw new Error(JSON.stringify(answer).slice(0, 200));
      return performance.now() - started;
    }, join(work, `sheet-0001.pdf`)));

    if (i > 0) await designer.getByRole('button', { name: 'Unload scan' }).click();
    await designer.getByRole('button', { name: 'Select Scan PDF' }).click();
    await page.getByRole('dialog', { name: 'Select Scan PDF' }).getByLabel('Path').fill(pdf);
    const before = await page.evaluate(() => performance.now());
    await page.getByRole('button', { name: 'Use this path' }).click();
    await page.waitForFunction((t) => Number(document.querySelector('canvas[aria-label="Reference scan"]')?.dataset.drawnAt) > t, before);
    const drawnAt = Number(await canvas.getAttribute('data-drawn-at'));
    designed.push(drawnAt - before);
  }
  const b = median(baseline);
  const d = median(designed);
  console.log(`reference PDF (300 dpi, ${size.width}×${size.height}) to scan drawn: median ${ms(d)} over ${runs} runs`);
  console.log(`  baseline get_page_preview of the same page: median ${ms(b)}; ratio ${(d / b).toFixed(2)}`);

  // 2. Zoom drag with the marks drawn, and full redraws against the bare image.
  const timings = await page.evaluate(async () => {
    const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    // A task queued right after the click runs once React has rendered, before the frame.
    const afterScript = () => new Promise((r) => { const ch = new MessageChannel(); ch.port1.onmessage = () => r(); ch.port2.postMessage(0); });
    const button = (label) => document.querySelector(`button[aria-label="${label}"]`);
    const c = document.querySelector('canvas[aria-label="Reference scan"]');
    const steps = [];
    const stepScripts = [];
    for (let i = 0; i < 42; i++) {
      const started = performance.now();
      button(i % 14 < 7 ? 'Zoom out' : 'Zoom in').click(); // 100% → 30% → 100% …
      await afterScript();
      stepScripts.push(performance.now() - started);
      await frame();
      steps.push(performance.now() - started);
    }
    // A full redraw happens on every change of the marks: a change to the next frame painted.
    const redraws = [];
    const draws = [];
    const input = document.querySelector('[aria-label="Fiducial 1"] input[role="spinbutton"]');
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
    for (let i = 0; i < 20; i++) {
      const started = performance.now();
      setter.call(input, String(60 + (i % 2)));
      input.dispatchEvent(new Event('input', { bubbles: true }));
      await frame();
      c.getContext('2d').getImageData(0, 0, 1, 1); // the drawing has really happened
      redraws.push(performance.now() - started);
      draws.push(Number(c.dataset.drawMs));
    }
    // Baseline: the bare scan drawn on the same canvas.
    const img = new Image();
    img.src = c.toDataURL('image/png');
    await img.decode();
    const ctx = c.getContext('2d');
    const bare = [];
    for (let i = 0; i < 20; i++) {
      const started = performance.now();
      ctx.clearRect(0, 0, c.width, c.height);
      ctx.drawImage(img, 0, 0);
      ctx.getImageData(0, 0, 1, 1); // wait for the drawing to finish
      bare.push(performance.now() - started);
    }
    return { steps, stepScripts, redraws, draws, bare };
  });
  const step = median(timings.steps);
  const redraw = median(timings.redraws);
  const bare = median(timings.bare);
  console.log(`zoom drag with 4 fiducials and 5 grids of 10×10: median ${ms(step)} per step (click to next frame), max ${ms(Math.max(...timings.steps))}; goal 16 ms`);
  console.log(`  of which the page's script (React rendering the designer): median ${ms(median(timings.stepScripts))}`);
  console.log(`full canvas redraw with those marks (change to next frame): median ${ms(redraw)}; the drawing itself ${ms(median(timings.draws))}`);
  console.log(`  baseline bare scan drawn on the same canvas: median ${ms(bare)}; ratio ${(redraw / bare).toFixed(2)}`);
} finally {
  await stack.stop();
}
