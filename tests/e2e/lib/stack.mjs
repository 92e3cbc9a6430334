// What the scenarios run against: the stand-in institution server (in this process, so tests can
// steer it) and the host serving the UI in browser mode — `build/lumora serve` — with a private
// data folder, and Debian's Chromium driven by playwright-core.
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { listen } from '../../../devserver/src/server.mjs';

export const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');
export const ARTIFACTS = join(ROOT, 'artifacts');
// The demo build's base address is http://localhost:8787. A developer running several checkouts at
// once sets LUMORA_E2E_SERVER_PORT; scripts/test-e2e.sh then builds the UI against that port.
export const SERVER_PORT = Number(process.env.LUMORA_E2E_SERVER_PORT || 8787);
const IDENTIFIER = 'com.quillon-desktop';

const CHROMIUM_ARGS = [
  '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync',
];

const LUMORA = join(ROOT, 'build/lumora');

function startHost(dataHome) {
  const name = 'build/lumora serve';
  const child = spawn(LUMORA, ['serve', '--port', '0'], {
    env: { ...process.env, XDG_DATA_HOME: dataHome, XDG_CACHE_HOME: join(dataHome, 'cache') },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  return new Promise((resolvePromise, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error(`${name} printed no address within 15 s`)), 15000);
    child.stdout.on('data', (d) => {
      out += d;
      const m = /lumora serve: open (http:\/\/\S+)/.exec(out);
      if (m) {
        clearTimeout(timer);
        resolvePromise({ name, child, url: m[1] });
      }
    });
    child.on('exit', (code) => reject(new Error(`${name} exited with ${code} before printing its address`)));
  });
}

// seedDir: a synthesizer output folder whose template and blank page the stand-in serves.
export async function startStack({ seedDir } = {}) {
  if (!existsSync(LUMORA)) throw new Error('build/lumora is not built: run scripts/build.sh, then scripts/test-e2e.sh embeds the UI in it');
  mkdirSync(ARTIFACTS, { recursive: true });
  const dataHome = mkdtempSync(join(tmpdir(), 'lumora-e2e-'));
  const server = await listen({ port: SERVER_PORT, seedDir });
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: CHROMIUM_ARGS });
  const stack = {
    server,
    browser,
    dataHome,
    host: await startHost(dataHome),
    context: null,
    page: null,
    // Opens the app in a fresh browser tab (a new window of the station).
    async open() {
      await stack.context?.close();
      stack.context = await browser.newContext({ viewport: { width: 1200, height: 760 } });
      stack.page = await stack.context.newPage();
      stack.page.on('pageerror', (e) => console.error(`[page error] ${e.message}`));
      await stack.page.goto(stack.host.url);
      return stack.page;
    },
    // Closes the station and starts it again: host process and window, same data folder.
    async restart() {
      await stack.context?.close();
      stack.context = null;
      await stopChild(stack.host.child);
      stack.host = await startHost(dataHome);
      return stack.open();
    },
    authFile: () => join(dataHome, IDENTIFIER, 'auth.json'),
    readStore(name) {
      const path = join(dataHome, IDENTIFIER, name);
      return existsSync(path) ? JSON.parse(readFileSync(path, 'utf8')) : {};
    },
    writeStore(name, entries) {
      mkdirSync(join(dataHome, IDENTIFIER), { recursive: true });
      writeFileSync(join(dataHome, IDENTIFIER, name), JSON.stringify(entries));
    },
    async screenshot(name) {
      await stack.page.screenshot({ path: join(ARTIFACTS, `${name}.png`) });
    },
    async stop() {
      await stack.context?.close().catch(() => {});
      await browser.close().catch(() => {});
      await stopChild(stack.host.child);
      await stack.server.close();
    },
  };
  return stack;
}

function stopChild(child) {
  if (child.exitCode !== null) return Promise.resolve();
  return new Promise((r) => {
    child.once('exit', r);
    child.kill('SIGTERM');
  });
}
