// Start-up of the browser mode: time from starting `lumora serve` to the splash's first paint and to
// the sign-in page painted in Chromium, against the splash's own minimum (3000 ms and the 350 ms exit
// delay: 3350 ms), which no start-up can beat. Also the transfer of the main script, with and
// without brotli. Not a test: it prints figures.
//   node bench/shell/signin_bench.mjs [LUMORA_BINARY ...]   (default build/lumora; several: compared)
// Needs tests/e2e's npm packages (playwright-core) and Debian's Chromium.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const { chromium } = createRequire(join(ROOT, 'tests/e2e/package.json'))('playwright-core');
const SPLASH_MINIMUM_MS = 3350;
const RUNS = Number(process.env.RUNS || 3);

function startServe(binary, dataHome) {
  const started = Date.now();
  const child = spawn(binary, ['serve', '--port', '0'], {
    env: { ...process.env, XDG_DATA_HOME: dataHome, XDG_CACHE_HOME: join(dataHome, 'cache') },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  return new Promise((done, fail) => {
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      const m = /lumora serve: open (http:\/\/\S+)/.exec(out);
      if (m) done({ child, url: m[1], started });
    });
    child.on('exit', (code) => fail(new Error(`${binary} exited with ${code}`)));
  });
}

// One launch: milliseconds from the start of `lumora serve` to the splash's first paint and to the
// sign-in form painted.
async function launch(browser, binary) {
  const dataHome = mkdtempSync(join(tmpdir(), 'lumora-bench-'));
  const { child, url, started } = await startServe(binary, dataHome);
  const page = await browser.newPage();
  try {
    await page.goto(url, { waitUntil: 'commit' });
    // Wall-clock times (performance.timeOrigin shares the epoch with Date.now()).
    // The splash drawn by the application (its 3.35 s count from there), not the page's static boot logo.
    const splashShown = page.waitForFunction(
      () => document.querySelector('main[aria-label="Starting Lumora Desktop"]') && performance.timeOrigin + performance.now(),
      null,
      { timeout: 120000, polling: 'raf' },
    );
    const signIn = await page.waitForFunction(
      () =>
        // The sign-in choices (or a sign-in form, when one is already chosen).
        ([...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Continue with Email') ||
          document.querySelector('form[aria-label^="Sign in with"], section[aria-label="Sign in with QR code"]')) &&
        new Promise((painted) => requestAnimationFrame(() => setTimeout(() => painted(performance.timeOrigin + performance.now())))),
      null,
      { timeout: 120000, polling: 'raf' },
    );
    const signInAt = await signIn.jsonValue();
    const splashAt = await (await splashShown).jsonValue();
    const firstPaintAt = await page.evaluate(() => {
      const paint = performance.getEntriesByName('first-contentful-paint')[0];
      return paint ? performance.timeOrigin + paint.startTime : NaN;
    });
    return { splash: firstPaintAt - started, app: splashAt - started, signIn: signInAt - started };
  } finally {
    await page.close();
    child.kill('SIGTERM');
    rmSync(dataHome, { recursive: true, force: true });
  }
}

// The main script's transfer, as the browser asks for it and without compression.
async function scriptTransfer(binary) {
  const dataHome = mkdtempSync(join(tmpdir(), 'lumora-bench-'));
  const { child, url } = await startServe(binary, dataHome);
  try {
    const origin = new URL(url).origin;
    const index = await (await fetch(url)).text();
    const script = /<script[^>]+src="([^"]+\.js)"/.exec(index)?.[1];
    const timed = async (encoding) => {
      const t0 = performance.now();
      const res = await fetch(origin + script, { headers: { 'Accept-Encoding': encoding } });
      const bytes = (await res.arrayBuffer()).byteLength;
      return { ms: performance.now() - t0, encoding: res.headers.get('content-encoding') ?? 'none', bytes };
    };
    const rows = [];
    for (const encoding of ['gzip, deflate, br', 'identity']) {
      const samples = [];
      for (let i = 0; i < 5; i++) samples.push(await timed(encoding));
      samples.sort((a, b) => a.ms - b.ms);
      rows.push({ asked: encoding, ...samples[2] });
    }
    return rows;
  } finally {
    child.kill('SIGTERM');
    rmSync(dataHome, { recursive: true, force: true });
  }
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const binaries = process.argv.slice(2).length ? process.argv.slice(2) : [join(ROOT, 'build/lumora')];
const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update'],
});
try {
  console.log(`baseline: the splash's minimum, ${SPLASH_MINIMUM_MS} ms; ${RUNS} launches each, medians`);
  for (const binary of binaries) {
    const runs = [];
    for (let i = 0; i < RUNS; i++) runs.push(await launch(browser, binary));
    const splash = median(runs.map((r) => r.splash));
    const app = median(runs.map((r) => r.app));
    const signIn = median(runs.map((r) => r.signIn));
    console.log(`${binary}`);
    console.log(`  first paint ${splash.toFixed(0)} ms; splash drawn by the application ${app.toFixed(0)} ms; sign-in painted ${signIn.toFixed(0)} ms, ` +
      `ratio ${(signIn / SPLASH_MINIMUM_MS).toFixed(2)} (${(signIn - SPLASH_MINIMUM_MS).toFixed(0)} ms over the minimum)`);
    for (const row of await scriptTransfer(binary)) {
      console.log(`  main script asked with "${row.asked}": ${row.ms.toFixed(1)} ms, ${row.bytes} bytes, content-encoding ${row.encoding}`);
    }
  }
} finally {
  await browser.close();
}
