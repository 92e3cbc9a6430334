// A stand-in for `lumora serve`: serves the built UI (ui/dist) and the browser transport of
// docs/bridge.md (token, Host and Origin checks, POST /__bridge/call, event stream) with the shell
// services the sign-in pages use. It lets the UI and its end-to-end tests run before or without
// the native host; the native `lumora serve` is preferred wherever it is built.
//   node devserver/src/bridge-host.mjs [--port N] [--dist DIR]
import http from 'node:http';
import https from 'node:https';
import os from 'node:os';
import { randomBytes } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync, renameSync, statSync, writeFileSync, openSync, fsyncSync, closeSync } from 'node:fs';
import { extname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const IDENTIFIER = 'com.quillon-desktop';
const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css', '.json': 'application/json',
  '.png': 'image/png', '.svg': 'image/svg+xml', '.woff2': 'font/woff2', '.mjs': 'text/javascript', '.wasm': 'application/wasm',
};

function args(argv) {
  const out = { port: 0, dist: fileURLToPath(new URL('../../ui/dist', import.meta.url)) };
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === '--port') out.port = Number(argv[++i]);
    else if (argv[i] === '--dist') out.dist = resolve(argv[++i]);
  }
  return out;
}

const dataDir = () => join(process.env.XDG_DATA_HOME || join(os.homedir(), '.local/share'), IDENTIFIER);
const cacheDir = () => join(process.env.XDG_CACHE_HOME || join(os.homedir(), '.cache'), IDENTIFIER);

// Key-value store files: loaded once, changed in memory, replaced atomically on save.
const stores = new Map();
function storeFile(name) {
  if (typeof name !== 'string' || name === '' || /[\\/]/.test(name) || name.includes('..')) {
    throw new Error(`invalid store file name: ${name}`);
  }
  if (!stores.has(name)) {
    const path = join(dataDir(), name);
    let entries = {};
    if (existsSync(path)) entries = JSON.parse(readFileSync(path, 'utf8'));
    stores.set(name, entries);
  }
  return stores.get(name);
}
function saveStore(name) {
  const entries = storeFile(name);
  mkdirSync(dataDir(), { recursive: true });
  const path = join(dataDir(), name);
  writeFileSync(`${path}.tmp`, JSON.stringify(entries, null, 2));
  const fd = openSync(`${path}.tmp`, 'r');
  fsyncSync(fd);
  closeSync(fd);
  renameSync(`${path}.tmp`, path);
}

// HTTP client: the response head answers http.send, the body is read in pieces with http.read.
const requests = new Map();
let nextRequestId = 1;
function httpSend({ method, url, headers, body, timeoutMs }) {
  return new Promise((resolvePromise, reject) => {
    const target = new URL(url);
    if (target.protocol !== 'http:' && target.protocol !== 'https:') return reject(new Error('only http and https addresses'));
    const lib = target.protocol === 'https:' ? https : http;
    const req = lib.request(target, { method });
    for (const [name, value] of headers ?? []) req.setHeader(name, value);
    const timer = setTimeout(() => req.destroy(new Error('request timed out')), timeoutMs ?? 30000);
    req.on('error', (e) => {
      clearTimeout(timer);
      reject(new Error(`failed to send request: ${e.message}`));
    });
    req.on('response', (res) => {
      const id = nextRequestId++;
      const entry = { chunks: [], done: false, waiters: [], error: null, res };
      requests.set(id, entry);
      const wake = () => entry.waiters.splice(0).forEach((w) => w());
      res.on('data', (c) => { entry.chunks.push(c); wake(); });
      res.on('end', () => { clearTimeout(timer); entry.done = true; wake(); });
      res.on('error', (e) => { clearTimeout(timer); entry.error = e; wake(); });
      const flat = [];
      for (let i = 0; i < res.rawHeaders.length; i += 2) flat.push([res.rawHeaders[i].toLowerCase(), res.rawHeaders[i + 1]]);
      resolvePromise({ requestId: id, status: res.statusCode, url, headers: flat });
    });
    req.end(body ? Buffer.from(body, 'base64') : undefined);
  });
}
async function httpRead({ requestId }) {
  const entry = requests.get(requestId);
  if (!entry) throw new Error('unknown request');
  while (entry.chunks.length === 0 && !entry.done && !entry.error) await new Promise((r) => entry.waiters.push(r));
  if (entry.error) throw new Error(`failed to read response: ${entry.error.message}`);
  const chunk = Buffer.concat(entry.chunks.splice(0)).toString('base64');
  if (entry.done && entry.chunks.length === 0) requests.delete(requestId);
  return { chunk, done: entry.done };
}

const SERVICES = {
  'app.info': () => ({ name: 'Lumora Desktop', version: '0.1.9', identifier: IDENTIFIER }),
  'os.info': () => ({ platform: 'linux', version: os.release(), arch: process.arch === 'x64' ? 'x86_64' : process.arch === 'arm64' ? 'aarch64' : process.arch }),
  'path.home': () => os.homedir(),
  'path.appCache': () => cacheDir(),
  'store.load': ({ file }) => ({ ...storeFile(file) }),
  'store.get': ({ file, key }) => storeFile(file)[key] ?? null,
  'store.set': ({ file, key, value }) => { storeFile(file)[key] = value; return null; },
  'store.delete': ({ file, key }) => { delete storeFile(file)[key]; return null; },
  'store.save': ({ file }) => { saveStore(file); return null; },
  'http.send': httpSend,
  'http.read': httpRead,
  'http.cancel': ({ requestId }) => { requests.get(requestId)?.res.destroy(); requests.delete(requestId); return null; },
  'dialog.open': () => { throw new Error('dialogs are not available in the browser'); },
  'dialog.save': () => { throw new Error('dialogs are not available in the browser'); },
  'updater.check': () => null,
  'updater.install': () => null,
  'process.restart': () => new Promise(() => {}),
  'link.open': ({ url }) => {
    if (!/^(https?|mailto|tel):/i.test(String(url))) throw new Error('only http, https, mailto and tel addresses');
    console.log(`bridge-host: link.open ${url}`);
    return null;
  },
};
const COMMANDS = { set_window_theme: () => null };

async function answerCall(call) {
  const table = call.kind === 'service' ? SERVICES : call.kind === 'command' ? COMMANDS : null;
  const fn = table?.[call.name];
  if (!fn) return { id: call.id, error: `unknown ${call.kind ?? 'call'}: ${call.name}` };
  try {
    return { id: call.id, ok: (await fn(call.args ?? {})) ?? null };
  } catch (error) {
    return { id: call.id, error: error.message };
  }
}

function serveFile(dist, pathname, res) {
  const candidates = [pathname, `${pathname}.html`, `${pathname.replace(/\/$/, '')}/index.html`, '/index.html'];
  for (const candidate of candidates) {
    const file = join(dist, candidate);
    if (!file.startsWith(dist)) continue;
    if (existsSync(file) && statSync(file).isFile()) {
      res.writeHead(200, { 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream' });
      return res.end(readFileSync(file));
    }
  }
  res.writeHead(404).end();
}

export async function startBridgeHost({ port = 0, dist }) {
  const token = randomBytes(32).toString('hex');
  const eventClients = new Set();
  let actualPort = port;
  const server = http.createServer(async (req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    const hosts = [`127.0.0.1:${actualPort}`, `localhost:${actualPort}`];
    if (!hosts.includes(req.headers.host) || (req.headers.origin && !hosts.map((h) => `http://${h}`).includes(req.headers.origin))) {
      return res.writeHead(403).end();
    }
    if (url.pathname === '/__bridge/call' && req.method === 'POST') {
      if (req.headers['x-lumora-token'] !== token) return res.writeHead(401).end();
      const chunks = [];
      for await (const c of req) chunks.push(c);
      let call;
      try {
        call = JSON.parse(Buffer.concat(chunks).toString('utf8'));
        if (!Number.isInteger(call.id) || typeof call.name !== 'string') throw new Error('shape');
      } catch {
        return res.writeHead(400).end();
      }
      const answer = JSON.stringify(await answerCall(call));
      res.writeHead(200, { 'Content-Type': 'application/json' });
      return res.end(answer);
    }
    if (url.pathname === '/__bridge/events') {
      if (url.searchParams.get('token') !== token) return res.writeHead(401).end();
      res.writeHead(200, { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-cache' });
      res.write(': connected\n\n');
      eventClients.add(res);
      req.on('close', () => eventClients.delete(res));
      return;
    }
    if (req.method !== 'GET') return res.writeHead(405).end();
    serveFile(dist, url.pathname, res);
  });
  await new Promise((r) => server.listen(port, '127.0.0.1', r));
  actualPort = server.address().port;
  return { port: actualPort, token, close: () => { eventClients.forEach((c) => c.end()); server.close(); } };
}

if (process.argv[1] && fileURLToPath(import.meta.url) === resolve(process.argv[1])) {
  const a = args(process.argv.slice(2));
  if (!existsSync(join(a.dist, 'index.html'))) {
    console.error(`bridge-host: no built UI in ${a.dist} (run npm run build in ui/)`);
    process.exit(1);
  }
  const { port, token } = await startBridgeHost(a);
  console.log(`lumora serve: open http://127.0.0.1:${port}/?token=${token}`);
  process.on('SIGTERM', () => process.exit(0));
  process.on('SIGINT', () => process.exit(0));
}
