// The scanning station through its real loop: headless Chromium running the built UI against
// `build/lumora serve` and the stand-in server, synthesized sheets dropped into the watch folder.
//
//   node bench/station/station_bench.mjs [--sheets 200] [--backlog 5000] [--idle-seconds 30] [--idle-settle 60]
//                                        [--only throughput,scale,idle,memory,day,long] [--day-sheets 5000]
//                                        [--long-sheets 5000] [--profile] [--trace] [--heap] [--cpus 2]
//
// Figures, each with the baseline measured in the same run and the ratio:
// - throughput (`--sheets 200`, `--sheets 2000`): sheets per minute from the PDFs landing in the
//   watch folder (all at once) to the last item filed and shown in the console; baseline: the read
//   (scan_extract, scan_align, scan_decode) of the same sheets through one `lumora invoke --lines`
//   process. With each run: the cores used (CPU time of the host and the web view, Chromium's
//   renderer, over the wall time; the baseline's is its process's), the page's own work per sheet
//   (CPU time of the renderer's main thread) and the bridge calls per sheet by name.
// - day (`--only day`): one station through a day of `--day-sheets` (5000) sheets dropped 500 at
//   a time while the output folder fills; the same figures per batch, and the per-sheet time of
//   the last batch against the first (goal ≤ 1.1).
// - scale: the same with a backlog of items already in the output folder (pending, queue and
//   rejected, a third each); per-sheet cost against the empty-folder run (goal ≤ 1.5).
// - idle: CPU of the host and every Chromium process while the station watches an empty folder,
//   in % of one core (goal < 1 %); baseline: the same processes with the console closed, and
//   Chromium's own floor (the page on about:blank; its hidden UI's renderer shown apart). Measured
//   with no DevTools client attached (see openStation's `unobserved`), as in the real window.
// - memory: resident memory (host + Chromium) after `--sheets` sheets read with the backlog listed
//   in the console, against after the same sheets without it (goal ≤ 1.2).
// - long (only when asked for): one station through a long day, resident memory after 100 sheets
//   and after `--long-sheets` (default 5000, synthesized on every core, dropped 500 at a time),
//   with no DevTools client attached between the benchmark's looks; the renderers' memory by
//   allocator from Chromium's own memory dump.
//
// --cpus N: the host, Chromium and the baseline read run on the first N cores only (taskset), as on a
// small machine; the benchmark and the stand-in server (the institution's side) stay off them when
// the machine has cores to spare. Applies to the stations timed with no DevTools client (throughput
// without --profile, day, idle); the scale and memory stations are launched by playwright unpinned.
// --profile: during the throughput batch, the page's CPU profile (functions by self time, best read
// with an unminified UI build: `npx vite build --minify false`), the bridge calls by command and the
// CPU time of each process; --trace adds the renderer main thread's trace events (style, layout, paint).
// --heap: the long run's page heap by kind of object (a heap snapshot after 100 sheets and at the end).
//
// Needs: build/lumora with `serve`, build/lumora-synth, the UI built against the stand-in's port
// (LUMORA_E2E_SERVER_PORT, default 8787: `VITE_SERVER_BASE_URL=http://localhost:PORT npm run build`
// in ui/, then `ninja -C build lumora`), and tests/e2e's npm packages (playwright-core).
// The sheets are written ahead of the run (older than the 3-second settling time of
// next_pending_file) and renamed into the watch folder all at once.
import { spawn, spawnSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { availableParallelism, tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { listen } from '../../devserver/src/server.mjs';
import { openConsole, signIn, unlock } from '../../tests/e2e/lib/flows.mjs';

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const { chromium } = createRequire(join(ROOT, 'tests/e2e/package.json'))('playwright-core');
const LUMORA = join(ROOT, 'build/lumora');
const SYNTH = join(ROOT, 'build/lumora-synth');
const PORT = Number(process.env.LUMORA_E2E_SERVER_PORT || 8787);
const IDENTIFIER = 'com.quillon-desktop';

function options() {
  const o = { sheets: 200, backlog: 5000, idleSeconds: 30, idleSettle: 60, longSheets: 5000, daySheets: 5000, only: ['throughput', 'scale', 'idle', 'memory'] };
  const argv = process.argv.slice(2);
  for (let i = 0; i < argv.length; i++) {
    const v = argv[i + 1];
    if (argv[i] === '--sheets') o.sheets = Number(v), i++;
    else if (argv[i] === '--backlog') o.backlog = Number(v), i++;
    else if (argv[i] === '--idle-seconds') o.idleSeconds = Number(v), i++;
    else if (argv[i] === '--idle-settle') o.idleSettle = Number(v), i++;
    else if (argv[i] === '--long-sheets') o.longSheets = Number(v), i++;
    else if (argv[i] === '--day-sheets') o.daySheets = Number(v), i++;
    else if (argv[i] === '--only') o.only = v.split(','), i++;
    else if (argv[i] === '--profile') o.profile = true;
    else if (argv[i] === '--heap') o.heap = true;
    else if (argv[i] === '--trace') o.profile = o.trace = true;
    else if (argv[i] === '--cpus') o.cpus = Number(v), i++;
    else throw new Error(`unknown option ${argv[i]}`);
  }
  return o;
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const fmt = (n, d = 1) => n.toFixed(d);

// `--cpus N`: the station's processes (and the baseline read) on cores 0..N-1, this process on the
// others when there are any. `pinned(cmd, args)` answers the command line that runs there.
let stationCores = null;
function pinCores(count) {
  const cores = availableParallelism();
  if (!(count >= 1) || count > cores) throw new Error(`--cpus wants 1..${cores}`);
  stationCores = `0-${count - 1}`;
  if (count < cores) spawnSync('taskset', ['-a', '-p', '-c', `${count}-${cores - 1}`, String(process.pid)], { stdio: 'ignore' });
}
const pinned = (command, args) => (stationCores ? ['taskset', ['-c', stationCores, command, ...args]] : [command, args]);

// ---- sheets and the baseline read ----

function synthesize(dir, count, seed = 11) {
  const r = spawnSync(SYNTH, ['--out', dir, '--seed', String(seed), '--count', String(count)], { encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`lumora-synth failed: ${r.stderr}`);
  return readdirSync(dir).filter((f) => f.endsWith('.pdf')).sort().map((f) => join(dir, f));
}

// Many sheets at once: one synthesizer per core, each with its own seed (so the IDs differ).
async function synthesizeMany(dir, count) {
  const parts = Math.max(1, Math.min(availableParallelism(), 12));
  const per = Math.ceil(count / parts);
  const runs = [];
  for (let k = 0; k < parts; k++) {
    const out = join(dir, `part-${k}`);
    runs.push(new Promise((res, rej) => {
      const child = spawn(SYNTH, ['--out', out, '--seed', String(1000 + k), '--count', String(per)], { stdio: 'ignore' });
      child.on('exit', (code) => (code === 0 ? res(out) : rej(new Error(`lumora-synth exited with ${code}`))));
    }));
  }
  const outs = await Promise.all(runs);
  return outs.flatMap((out) => readdirSync(out).filter((f) => f.endsWith('.pdf')).sort().map((f) => join(out, f))).slice(0, count);
}

// Seconds to read every sheet once through one `lumora invoke --lines` process (as the loop asks:
// extract, align, decode with the blank page), and the CPU seconds that process used (the shell's
// `times` reports its children's).
function baselineRead(pdfs, template, blankPath, dataHome) {
  const lines = [];
  for (const pdfPath of pdfs) {
    lines.push(JSON.stringify({ command: 'scan_extract', args: { pdfPath } }));
    lines.push(JSON.stringify({ command: 'scan_align', args: { pdfPath, template } }));
    lines.push(JSON.stringify({ command: 'scan_decode', args: { pdfPath, template, blankPath } }));
  }
  mkdirSync(dataHome, { recursive: true });
  const input = join(dataHome, 'lines.txt');
  const output = join(dataHome, 'answers.txt');
  writeFileSync(input, lines.join('\n') + '\n');
  const start = process.hrtime.bigint();
  const r = spawnSync(...pinned('/bin/sh', ['-c', '"$0" invoke --lines < "$1" > "$2"; code=$?; times; exit $code', LUMORA, input, output]), {
    encoding: 'utf8',
    env: { ...process.env, XDG_DATA_HOME: dataHome, XDG_CACHE_HOME: join(dataHome, 'cache') },
  });
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  const errors = readFileSync(output, 'utf8').split('\n').filter((l) => l.startsWith('{"error"'));
  if (r.status !== 0 || errors.length) throw new Error(`baseline read failed: ${errors[0] ?? r.stderr}`);
  // `times`: the shell's user and system time, then its children's ("0m1.234s 0m0.056s").
  const children = r.stdout.trim().split('\n').at(-1).split(/\s+/).map((t) => {
    const m = /^(\d+)m([\d.]+)s$/.exec(t);
    return m ? Number(m[1]) * 60 + Number(m[2]) : 0;
  });
  return { seconds, cpuSeconds: children[0] + children[1] };
}

// ---- processes ----

function startHost(dataHome) {
  const child = spawn(...pinned(LUMORA, ['serve', '--port', '0']), {
    env: { ...process.env, XDG_DATA_HOME: dataHome, XDG_CACHE_HOME: join(dataHome, 'cache') },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  return new Promise((resolvePromise, reject) => {
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      const m = /lumora serve: open (http:\/\/\S+)/.exec(out);
      if (m) resolvePromise({ child, url: m[1] });
    });
    child.on('exit', (code) => reject(new Error(`lumora serve exited with ${code}`)));
  });
}

function stopChild(child) {
  if (!child || child.exitCode !== null) return Promise.resolve();
  return new Promise((r) => {
    child.once('exit', r);
    child.kill('SIGTERM');
  });
}

function isTracingService(pid) {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('TracingService');
  } catch {
    return false;
  }
}

// Every process under `pid` (itself included).
function processTree(pid) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  const out = [];
  const walk = (p) => {
    out.push(p);
    for (const c of children.get(p) ?? []) walk(c);
  };
  walk(pid);
  return out;
}

// CPU seconds (user + system) and resident kB of a set of processes.
function usage(pids) {
  const tick = 100; // USER_HZ on Linux
  let cpu = 0;
  let rssKb = 0;
  for (const pid of pids) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      cpu += (Number(f[11]) + Number(f[12])) / tick;
      const status = readFileSync(`/proc/${pid}/status`, 'utf8');
      rssKb += Number(/VmRSS:\s+(\d+)/.exec(status)?.[1] ?? 0);
    } catch {
      // gone meanwhile
    }
  }
  return { cpu, rssKb };
}

// ---- one station ----

// A station: stand-in, host with its own data folder and folders, Chromium on the console,
// signed in and unlocked, scanning.
async function openStation(work, seedDir, options = {}) {
  const started = { server: null, host: null, browser: null, chromium: null };
  try {
    return await openStationWith(work, seedDir, options, started);
  } catch (error) {
    // A station that did not open leaves nothing running behind it.
    await started.browser?.close().catch(() => {});
    await stopChild(started.chromium);
    await stopChild(started.host?.child);
    await started.server?.close();
    throw error;
  }
}

async function openStationWith(work, seedDir, { unobserved = false }, started) {
  const dataHome = join(work, 'data');
  const watch = join(work, 'watch');
  const output = join(work, 'output');
  for (const d of [watch, output, join(dataHome, IDENTIFIER)]) mkdirSync(d, { recursive: true });
  writeFileSync(join(dataHome, IDENTIFIER, 'scan-folders.json'), JSON.stringify({ input_folder: watch, output_folder: output, pause_on_review: false }));
  const server = (started.server = await listen({ port: PORT, seedDir }));
  const host = (started.host = await startHost(dataHome));
  const chromiumArgs = ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'];
  let browser;
  let page;
  let chromiumChild = null;
  let endpoint = null;
  if (unobserved) {
    // Chromium of its own, driven over DevTools only while the benchmark acts or looks: an attached
    // client keeps a copy of every answer the page receives (up to 200 MB in the renderer) and is
    // told of every request, which the real window has no part in.
    chromiumChild = spawn(...pinned('/usr/bin/chromium', [...chromiumArgs, '--headless=new', '--remote-debugging-port=0', `--user-data-dir=${join(work, 'chromium-profile')}`,
      '--window-size=1280,800', '--disable-background-timer-throttling', '--disable-renderer-backgrounding', '--disable-backgrounding-occluded-windows', 'about:blank']),
    { stdio: ['ignore', 'ignore', 'pipe'] });
    started.chromium = chromiumChild;
    endpoint = await new Promise((resolvePromise, reject) => {
      let text = '';
      chromiumChild.stderr.on('data', (d) => {
        text += d;
        const m = /DevTools listening on (ws:\S+)/.exec(text);
        if (m) resolvePromise(m[1]);
      });
      chromiumChild.on('exit', (code) => reject(new Error(`chromium exited with ${code}`)));
    });
    browser = started.browser = await chromium.connectOverCDP(endpoint);
    page = browser.contexts()[0].pages()[0];
  } else {
    browser = started.browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: chromiumArgs });
    page = await (await browser.newContext({ viewport: { width: 1280, height: 800 } })).newPage();
  }
  page.on('pageerror', (e) => console.error(`[page error] ${e.message}`));
  await page.goto(host.url);
  await signIn(page, { timeout: 30000 });
  await openConsole(page, { timeout: 30000 });
  await page.getByText('Ready to scan').waitFor({ timeout: 30000 });
  const station = {
    server,
    host,
    browser,
    page,
    watch,
    output,
    dataHome,
    detached: false,
    // The host and Chromium: every process started under this one (the stand-in runs inside it),
    // less Chromium's tracing service, which only the benchmark's memory dump starts.
    pids: () => processTree(process.pid).filter((pid) => pid !== process.pid && !isTracingService(pid)),
    async start() {
      await station.page.getByRole('button', { name: /^(Start|Resume) scanning$/ }).click();
      await station.page.getByTestId('console-state').getByText('Scanning').waitFor();
    },
    // An unobserved station: let go of the page (it runs on) and take hold of it again.
    async detach() {
      if (!unobserved || station.detached) return;
      await station.browser.close();
      station.detached = true;
    },
    async attach() {
      if (!station.detached) return;
      station.browser = await chromium.connectOverCDP(endpoint);
      station.page = station.browser.contexts()[0].pages()[0];
      station.detached = false;
    },
    async close() {
      if (!station.detached) await station.browser.close().catch(() => {});
      await stopChild(chromiumChild);
      await stopChild(host.child);
      await server.close();
    },
  };
  return station;
}

// CPU seconds so far of the host, this process (benchmark and stand-in) and each kind of Chromium
// process (renderer, gpu, network, browser...).
function cpuByProcess(station) {
  return byProcessKind(station, station.pids().concat(process.pid), (pid) => usage([pid]).cpu);
}

// Resident MiB of the host and of each kind of Chromium process.
function rssByProcess(station) {
  return byProcessKind(station, station.pids(), (pid) => usage([pid]).rssKb / 1024);
}

// `measure` of each process summed by kind: this process, the host, each kind of Chromium process.
function byProcessKind(station, pids, measure) {
  const out = {};
  for (const pid of pids) {
    let name = 'other';
    try {
      const cmd = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split(/[\0 ]/);
      if (pid === process.pid) name = 'benchmark + stand-in (node)';
      else if (pid === station.host.child.pid) name = 'host (lumora serve)';
      else if (cmd[0].includes('chrom')) name = `chromium ${cmd.find((a) => a.startsWith('--type='))?.slice(7) ?? 'browser'}${cmd.some((a) => a.includes('NetworkService')) ? ' (network)' : ''}`;
    } catch {
      continue;
    }
    out[name] = (out[name] ?? 0) + measure(pid);
  }
  return out;
}

// CPU seconds of the renderers of Chromium's own UI (--top-chrome-webui: the headless browser's
// hidden tab strip and toolbar), counted among the renderers although no page of ours runs there.
function cpuOfBrowserUi(station) {
  const ui = station.pids().filter((pid) => {
    try {
      return readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('--top-chrome-webui');
    } catch {
      return false;
    }
  });
  return usage(ui).cpu;
}

// CPU seconds of each thread of the host and of Chromium's renderers, by "process kind / thread name"
// (threads of the same name summed): which of a process's threads does the work.
function cpuByThread(station) {
  const out = {};
  for (const pid of station.pids()) {
    const kind = Object.entries(byProcessKind(station, [pid], () => 0))[0]?.[0];
    if (!kind || !(kind.startsWith('host') || kind === 'chromium renderer' || kind === 'chromium gpu-process')) continue;
    let tids = [];
    try { tids = readdirSync(`/proc/${pid}/task`); } catch { continue; }
    for (const tid of tids) {
      try {
        const stat = readFileSync(`/proc/${pid}/task/${tid}/stat`, 'utf8');
        const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')).replace(/\d+$/, '#');
        const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
        const key = `${kind} / ${name}`;
        out[key] = (out[key] ?? 0) + (Number(f[11]) + Number(f[12])) / 100;
      } catch {
        // gone meanwhile
      }
    }
  }
  return out;
}

// Chromium's own account of its renderers' memory (a memory-infra dump): MiB by allocator
// (v8, blink_gc, partition_alloc's partitions, malloc, cc, skia...), summed over the renderers.
async function rendererAllocators(station) {
  const kindOf = new Map();
  for (const pid of station.pids()) {
    try {
      const cmd = readFileSync(`/proc/${pid}/cmdline`, 'utf8');
      if (cmd.includes('--type=renderer')) kindOf.set(pid, '');
      else if (cmd.includes('StorageService')) kindOf.set(pid, 'storage service: ');
    } catch {
      // gone meanwhile
    }
  }
  const cdp = await station.browser.newBrowserCDPSession();
  const done = new Promise((resolve) => cdp.once('Tracing.tracingComplete', resolve));
  await cdp.send('Tracing.start', {
    traceConfig: { includedCategories: ['disabled-by-default-memory-infra'], memoryDumpConfig: { triggers: [] } },
    transferMode: 'ReturnAsStream',
  });
  await cdp.send('Tracing.requestMemoryDump', { deterministic: true, levelOfDetail: 'detailed' });
  const events = await endTrace(cdp, done);
  await cdp.detach();
  const out = {};
  for (const e of events) {
    if (e.ph !== 'v' || !kindOf.has(e.pid)) continue;
    for (const [name, dump] of Object.entries(e.args?.dumps?.allocators ?? {})) {
      const depth = name.split('/').length;
      if (depth > 2) continue;
      const size = dump.attrs?.effective_size?.value ?? dump.attrs?.size?.value;
      const key = kindOf.get(e.pid) + name;
      if (size) out[key] = (out[key] ?? 0) + parseInt(size, 16) / 1048576;
    }
  }
  return out;
}

// The page's JavaScript heap by kind of object (constructor, or the kind of value: strings,
// arrays...), from a heap snapshot: MiB and count, the largest first.
async function heapByConstructor(page) {
  const cdp = await page.context().newCDPSession(page);
  const chunks = [];
  cdp.on('HeapProfiler.addHeapSnapshotChunk', (e) => chunks.push(e.chunk));
  await cdp.send('HeapProfiler.takeHeapSnapshot', { reportProgress: false });
  await cdp.detach();
  const snapshot = JSON.parse(chunks.join(''));
  const fields = snapshot.snapshot.meta.node_fields;
  const types = snapshot.snapshot.meta.node_types[0];
  const [typeAt, nameAt, sizeAt] = ['type', 'name', 'self_size'].map((f) => fields.indexOf(f));
  const out = new Map();
  for (let i = 0; i < snapshot.nodes.length; i += fields.length) {
    const type = types[snapshot.nodes[i + typeAt]];
    const key = type === 'object' || type === 'native' ? snapshot.strings[snapshot.nodes[i + nameAt]] : `(${type})`;
    const entry = out.get(key) ?? { bytes: 0, count: 0 };
    entry.bytes += snapshot.nodes[i + sizeAt];
    entry.count += 1;
    out.set(key, entry);
  }
  return out;
}

function printCpu(before, after, sheets) {
  console.log('CPU per sheet by process:');
  for (const [name, sec] of Object.entries(after)) console.log(`  ${fmt(((sec - (before[name] ?? 0)) * 1000) / sheets, 1).padStart(8)} ms  ${name}`);
}

// A request listener that counts the page's bridge calls by name into `calls` (HTTP requests by
// method and path, listings by folder).
function countCalls(calls) {
  return (request) => {
    const body = request.postData();
    if (!body || !request.url().includes('/__bridge/call')) return;
    // One call (POST /__bridge/call) or a list of the calls made in one task (POST /__bridge/calls).
    let messages = [{}];
    try {
      const parsed = JSON.parse(body);
      messages = Array.isArray(parsed) ? parsed : [parsed];
    } catch {}
    for (const m of messages) {
      let name = '?';
      try {
        name = m.name ?? '?';
        if (name === 'http.send') name += ` ${m.args.method} ${new URL(m.args.url).pathname.replace(/[0-9a-f-]{36}/g, ':id')}`;
        if (name === 'list_folder_items') name += ` ${m.args.folder}`;
      } catch {}
      calls.set(name, (calls.get(name) ?? 0) + 1);
    }
  };
}

// What a batch costs from the moment its sheets land to the last one shown: CPU seconds by process,
// the renderer main thread's CPU seconds (the page's own work) and the bridge calls by name.
function startMeasure(station) {
  const calls = new Map();
  const page = station.page;
  const onRequest = countCalls(calls);
  page.on('request', onRequest);
  const cpu = cpuByProcess(station);
  const threads = cpuByThread(station);
  return () => {
    page.off('request', onRequest);
    const cpuAfter = cpuByProcess(station);
    const threadsAfter = cpuByThread(station);
    const delta = (a, b, k) => (b[k] ?? 0) - (a[k] ?? 0);
    const byProcess = Object.fromEntries(Object.keys(cpuAfter).map((k) => [k, delta(cpu, cpuAfter, k)]));
    const pageMain = Object.keys(threadsAfter).filter((k) => k === 'chromium renderer / chromium' || k.startsWith('chromium renderer / CrRendererMain')).reduce((t, k) => t + delta(threads, threadsAfter, k), 0);
    return { byProcess, pageMain, calls };
  };
}

// Waits until the queue of the bench's exam session is empty (every clean sheet uploaded).
async function uploadsDone(station, timeoutMs = 300000) {
  const queue = join(station.output, 'queue');
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    let left = 0;
    const walk = (dir, depth) => {
      let entries = [];
      try { entries = readdirSync(dir, { withFileTypes: true }); } catch { return; }
      for (const e of entries) if (e.isDirectory()) depth === 2 ? left++ : walk(join(dir, e.name), depth + 1);
    };
    walk(queue, 0);
    if (left === 0) return;
    await sleep(100);
  }
  throw new Error('uploads did not finish');
}

// The bridge calls per sheet by name of a whole clean run, uploads included: a second batch of
// sheets of their own (other IDs, so that the duplicate check finds none) watched by the benchmark (counted from the page's requests), after the timed one's
// uploads ended and until its own have. Answers calls by name for `sheets.length` sheets, scaled to
// a batch of `per` sheets' figures by the caller (printRun divides by its batch size).
async function countedCalls(station, sheets, prefix, per = sheets.length) {
  await uploadsDone(station);
  await station.attach();
  const calls = new Map();
  const onRequest = countCalls(calls);
  station.page.on('request', onRequest);
  await scanBatch(station, sheets, prefix);
  await uploadsDone(station);
  station.page.off('request', onRequest);
  await station.detach();
  // Per sheet of the counted batch, as counts for a batch of `per` sheets.
  return new Map([...calls].map(([name, n]) => [name, (n / sheets.length) * per]));
}

// One line per figure of a batch, each beside the serial read's (the baseline).
function printRun(label, sheets, run, baseline) {
  const seconds = run.shownSeconds;
  const rate = (sheets / seconds) * 60;
  const baseRate = (sheets / baseline.seconds) * 60;
  const p = run.measured.byProcess;
  const host = p['host (lumora serve)'] ?? 0;
  const webView = p['chromium renderer'] ?? 0;
  const all = Object.entries(p).filter(([k]) => !k.startsWith('benchmark')).reduce((t, [, v]) => t + v, 0);
  const calls = [...run.measured.calls].sort((a, b) => b[1] - a[1]);
  const callsPerSheet = calls.reduce((t, [, n]) => t + n, 0) / sheets;
  console.log(`${label}: ${fmt(rate, 0)} sheets/min (filed in ${fmt(run.filedSeconds, 2)} s, shown in ${fmt(seconds, 2)} s); baseline read ${fmt(baseRate, 0)} sheets/min; ratio ${fmt(rate / baseRate, 2)}`);
  console.log(`  cores used: host + web view ${fmt((host + webView) / seconds, 2)} (host ${fmt(host / seconds, 2)}, web view ${fmt(webView / seconds, 2)}),` +
    ` every process ${fmt(all / seconds, 2)}; baseline read ${fmt(baseline.cpuSeconds / baseline.seconds, 2)}`);
  console.log(`  CPU per sheet: host + web view ${fmt(((host + webView) * 1000) / sheets, 1)} ms, every process ${fmt((all * 1000) / sheets, 1)} ms; baseline read ${fmt((baseline.cpuSeconds * 1000) / sheets, 1)} ms`);
  console.log(`  page's own work (renderer main thread's CPU): ${fmt((run.measured.pageMain * 1000) / sheets, 1)} ms per sheet (goal ≤ 10); baseline read: no page`);
  console.log(`  bridge calls: ${fmt(callsPerSheet, 1)} per sheet; baseline read: 3 commands per sheet`);
  for (const [name, n] of calls) console.log(`    ${fmt(n / sheets, 2).padStart(6)}  ${name}`);
}

// The page's CPU profile and its bridge calls while a batch runs; report() prints both per sheet.
async function startProfile(page, trace) {
  const calls = new Map();
  const onRequest = countCalls(calls);
  page.on('request', onRequest);
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Profiler.enable');
  await cdp.send('Profiler.setSamplingInterval', { interval: 500 });
  await cdp.send('Profiler.start');
  if (trace) await cdp.send('Tracing.start', { categories: 'devtools.timeline,v8', transferMode: 'ReturnAsStream' });
  return {
    async report(sheets) {
      const { profile } = await cdp.send('Profiler.stop');
      page.off('request', onRequest);
      const self = new Map();
      const byId = new Map(profile.nodes.map((n) => [n.id, n]));
      const dt = profile.timeDeltas;
      let total = 0;
      profile.samples.forEach((id, i) => {
        const n = byId.get(id);
        const f = n.callFrame;
        const key = `${f.functionName || '(anonymous)'} ${f.url.split('/').pop()}:${f.lineNumber + 1}:${f.columnNumber + 1}`;
        const us = dt[i] ?? 0;
        total += us;
        self.set(key, (self.get(key) ?? 0) + us);
      });
      const idle = [...self].filter(([k]) => k.startsWith('(idle)')).reduce((a, [, v]) => a + v, 0);
      console.log(`profile: ${fmt(total / 1e6, 2)} s sampled, busy ${fmt((total - idle) / 1e6, 2)} s = ${fmt((total - idle) / 1e3 / sheets, 1)} ms per sheet; top self time:`);
      for (const [k, v] of [...self].filter(([k]) => !k.startsWith('(idle)')).sort((a, b) => b[1] - a[1]).slice(0, 30)) {
        console.log(`  ${fmt(v / 1e3 / sheets, 2).padStart(8)} ms/sheet  ${k}`);
      }
      if (trace) await traceReport(cdp, sheets);
      console.log('bridge calls per sheet:');
      for (const [k, v] of [...calls].sort((a, b) => b[1] - a[1])) console.log(`  ${fmt(v / sheets, 2).padStart(6)}  ${k}`);
    },
  };
}

// Ends a trace begun with transferMode "ReturnAsStream" and answers its events; `done` is the
// promise of Tracing.tracingComplete, asked for before the trace began or ended.
async function endTrace(cdp, done) {
  await cdp.send('Tracing.end');
  const { stream } = await done;
  let text = '';
  for (;;) {
    const chunk = await cdp.send('IO.read', { handle: stream, size: 1 << 22 });
    text += chunk.base64Encoded ? Buffer.from(chunk.data, 'base64').toString('utf8') : chunk.data;
    if (chunk.eof) break;
  }
  await cdp.send('IO.close', { handle: stream });
  const parsed = JSON.parse(text);
  return parsed.traceEvents ?? parsed;
}

// The renderer main thread's trace events by self time (style, layout, paint, image decoding,
// script...), per sheet.
async function traceReport(cdp, sheets) {
  const events = await endTrace(cdp, new Promise((resolve) => cdp.once('Tracing.tracingComplete', resolve)));
  const main = events.find((e) => e.name === 'thread_name' && e.args?.name === 'CrRendererMain');
  const own = events.filter((e) => main && e.pid === main.pid && e.tid === main.tid && e.ph === 'X' && typeof e.dur === 'number');
  own.sort((a, b) => a.ts - b.ts || b.dur - a.dur);
  const self = new Map();
  const stack = [];
  for (const e of own) {
    while (stack.length && stack.at(-1).ts + stack.at(-1).dur <= e.ts) stack.pop();
    const parent = stack.at(-1);
    if (parent) self.set(parent.name, (self.get(parent.name) ?? 0) - e.dur);
    self.set(e.name, (self.get(e.name) ?? 0) + e.dur);
    stack.push(e);
  }
  console.log('trace, renderer main thread, self time per sheet:');
  for (const [k, v] of [...self].sort((a, b) => b[1] - a[1]).slice(0, 20)) console.log(`  ${fmt(v / 1e3 / sheets, 2).padStart(8)} ms  ${k}`);
}

// Items filed in the output folder (folders holding their record).
function filedCount(output) {
  let n = 0;
  const walk = (dir, depth) => {
    let entries;
    try {
      entries = readdirSync(dir, { withFileTypes: true });
    } catch {
      return;
    }
    for (const e of entries) {
      if (!e.isDirectory()) continue;
      if (depth === 3) n += 1;
      else walk(join(dir, e.name), depth + 1);
    }
  };
  walk(output, 0);
  return n;
}

// Drops the sheets at once and waits until every one is filed and the console lists the last one.
async function scanBatch(station, pdfs, prefix, { measure = false } = {}) {
  const before = filedCount(station.output);
  const staging = join(station.watch, '..', `staging-${prefix}`);
  mkdirSync(staging, { recursive: true });
  const names = pdfs.map((p, i) => `${prefix}-${String(i + 1).padStart(5, '0')}.pdf`);
  pdfs.forEach((p, i) => copyFileSync(p, join(staging, names[i])));
  await sleep(3500); // older than the settling time
  const stop = measure ? startMeasure(station) : null;
  const start = process.hrtime.bigint();
  for (const name of names) renameSync(join(staging, name), join(station.watch, name));
  const last = names.at(-1);
  // Filing moves each PDF out of the watch folder; the output tree is walked only once that is empty
  // (the stand-in answers from this process, so walking thousands of items every 20 ms slowed it).
  for (;;) {
    if (readdirSync(station.watch).length === 0 && filedCount(station.output) - before >= pdfs.length) break;
    await sleep(20);
  }
  const filedSeconds = Number(process.hrtime.bigint() - start) / 1e9;
  // The last file is read last (next_pending_file offers names in byte order).
  const wasDetached = station.detached;
  await station.attach();
  await station.page.locator('.detail-panel').filter({ hasText: last }).waitFor({ timeout: 120000 });
  const shownSeconds = Number(process.hrtime.bigint() - start) / 1e9;
  const measured = stop ? stop() : null;
  if (wasDetached) await station.detach();
  return { filedSeconds, shownSeconds, measured };
}

// A backlog of items in the output folder: one item filed by the host, its record copied under
// new stems into pending, queue and rejected.
function makeBacklog(station, count, pdf, dataHome) {
  const stageDir = (stage) => join(station.output, stage, 'DEC26', 'SEM-END');
  const record = JSON.stringify({
    scanning_window_format: 'd0000000-0000-4000-8000-000000000001',
    scanned_at: '2026-12-01T08:00:00.000Z',
    scanned_by: 'demo',
    result: null,
    mask_config: { pages_to_mask: 1, total_sheets: null, b_copy: null },
    reject_reason: 'unreadable',
    reject_detail: 'This PDF could not be read',
    read_error: 'failed to load pdf: backlog',
  });
  const src = join(station.watch, '..', 'backlog-source.pdf');
  mkdirSync(join(station.watch, '..', 'backlog-proto'), { recursive: true });
  copyFileSync(pdf, src);
  const r = spawnSync(LUMORA, ['invoke', 'finalize_scan', JSON.stringify({
    pdfPath: src, outputFolder: join(station.watch, '..', 'backlog-proto'), decision: 'rejected', resultJson: record,
    windowShortName: 'DEC26', formatShortName: 'SEM-END', scannedAt: '2026-12-01T08:00:00.000Z',
  })], { encoding: 'utf8', env: { ...process.env, XDG_DATA_HOME: dataHome } });
  if (r.status !== 0) throw new Error(`backlog: ${r.stderr}`);
  const proto = JSON.parse(r.stdout).dest_dir;
  const protoStem = proto.slice(proto.lastIndexOf('/') + 1);
  const stages = ['pending', 'queue', 'rejected'];
  for (let i = 0; i < count; i++) {
    const stage = stages[i % 3];
    const stem = `backlog-${String(i).padStart(5, '0')}_2026-12-01T08_00_00_000Z`;
    const dir = join(stageDir(stage), stem);
    mkdirSync(dir, { recursive: true });
    copyFileSync(join(proto, `${protoStem}.bkl`), join(dir, `${stem}.bkl`));
    copyFileSync(join(proto, `${protoStem}.pdf`), join(dir, `${stem}.pdf`));
  }
}

async function main() {
  const o = options();
  if (o.cpus) pinCores(o.cpus);
  const work = mkdtempSync(join(tmpdir(), 'lumora-station-bench-'));
  const stations = [];
  try {
    console.log(`station bench: ${o.sheets} sheets, backlog ${o.backlog}, stand-in on port ${PORT}` +
      (stationCores ? `; host, Chromium and the baseline read on cores ${stationCores}` : ''));
    const seedDir = join(work, 'sheets');
    // More than 200 sheets are synthesized on every core (one seed per part, so the IDs differ).
    const seeded = synthesize(seedDir, Math.min(o.sheets, 200));
    const pdfs = o.sheets > 200 ? await synthesizeMany(join(work, 'more'), o.sheets) : seeded;
    const template = JSON.parse(readFileSync(join(seedDir, 'template.json'), 'utf8'));
    const blankPath = join(seedDir, 'blank.png');
    const baselineRun = baselineRead(pdfs, template, blankPath, join(work, 'baseline-data'));
    const baseline = baselineRun.seconds;
    const baselineRate = (o.sheets / baseline) * 60;
    console.log(`baseline: lumora invoke --lines reads ${o.sheets} sheets in ${fmt(baseline, 2)} s = ${fmt(baselineRate, 0)} sheets/min,` +
      ` ${fmt(baselineRun.cpuSeconds / baseline, 2)} cores`);

    let emptyPerSheet = null;
    let memoryEmpty = null;
    if (o.only.includes('throughput') || o.only.includes('scale')) {
      // Timed with no DevTools client attached (as in the real window: an attached client is told
      // of every request and keeps every answer, which costs the page more than its own work).
      const station = await openStation(join(work, 'empty'), seedDir, { unobserved: !o.profile });
      stations.push(station);
      await station.start();
      await station.detach();
      const profiler = o.profile ? await startProfile(station.page, o.trace) : null;
      const cpuBefore = o.profile ? cpuByProcess(station) : null;
      const run = await scanBatch(station, pdfs, 'sheet', { measure: true });
      if (profiler) {
        await profiler.report(o.sheets);
        printCpu(cpuBefore, cpuByProcess(station), o.sheets);
      }
      emptyPerSheet = run.shownSeconds / o.sheets;
      if (!o.profile) run.measured.calls = await countedCalls(station, synthesize(join(work, 'counted'), 200, 77), 'count', o.sheets);
      printRun(`throughput, ${o.sheets} sheets`, o.sheets, run, baselineRun);
      memoryEmpty = usage(station.pids()).rssKb;
      for (const s of stations.splice(0)) await s.close();
    }

    if (o.only.includes('scale') || o.only.includes('memory')) {
      const station = await openStation(join(work, 'backlog'), seedDir);
      stations.push(station);
      makeBacklog(station, o.backlog, pdfs[0], station.dataHome);
      await station.page.reload();
      await unlock(station.page, { timeout: 30000 });
      await station.start();
      const profiler = o.profile ? await startProfile(station.page, o.trace) : null;
      const cpuBefore = o.profile ? cpuByProcess(station) : null;
      const run = await scanBatch(station, pdfs, 'late');
      if (profiler) {
        console.log(`with ${o.backlog} items in the output folder:`);
        await profiler.report(o.sheets);
        printCpu(cpuBefore, cpuByProcess(station), o.sheets);
      }
      const perSheet = run.shownSeconds / o.sheets;
      if (emptyPerSheet !== null) {
        console.log(`scale: with ${o.backlog} items in the output folder ${fmt(perSheet * 1000, 1)} ms/sheet vs ${fmt(emptyPerSheet * 1000, 1)} ms/sheet empty` +
          ` = ${fmt(perSheet / emptyPerSheet, 2)} (goal ≤ 1.5)`);
      }
      if (o.only.includes('memory') && memoryEmpty) {
        const rss = usage(station.pids()).rssKb;
        console.log(`memory: host + Chromium ${fmt(rss / 1024, 0)} MiB after ${o.sheets} sheets with ${o.backlog} items listed vs ${fmt(memoryEmpty / 1024, 0)} MiB after ${o.sheets} sheets alone` +
          ` = ${fmt(rss / memoryEmpty, 2)} (goal ≤ 1.2)`);
      }
    }
    for (const s of stations.splice(0)) await s.close();

    if (o.only.includes('day')) {
      // A day at one station: `--day-sheets` sheets dropped 500 at a time into a filling output
      // folder; each batch against the serial read of the same sheets.
      const many = await synthesizeMany(join(work, 'day'), o.daySheets);
      const station = await openStation(join(work, 'day-station'), seedDir, { unobserved: true });
      stations.push(station);
      station.server.app.state.settings.keepUploadedBytes = false; // hashes only: the stand-in stays small
      await station.start();
      await station.detach();
      const perSheet = [];
      for (let i = 0; i < many.length; i += 500) {
        const batch = many.slice(i, i + 500);
        const base = baselineRead(batch, template, blankPath, join(work, `day-baseline-${i}`));
        const items = filedCount(station.output);
        const run = await scanBatch(station, batch, `day-${String(i).padStart(5, '0')}`, { measure: true });
        // The calls of the first batch, and of one more batch once the day's sheets are in.
        if (i === 0) run.measured.calls = await countedCalls(station, synthesize(join(work, 'day-counted-first'), 500, 78), 'day-count-first');
        printRun(`day, sheets ${i + 1}–${i + batch.length} (output folder ${items} items before)`, batch.length, run, base);
        perSheet.push({ station: run.shownSeconds / batch.length, baseline: base.seconds / batch.length });
      }
      const late = await countedCalls(station, synthesize(join(work, 'day-counted-last'), 500, 79), 'day-count-last');
      const lateTotal = [...late.values()].reduce((t, n) => t + n, 0) / 500;
      console.log(`day: bridge calls with ${filedCount(station.output) - 500} items in the output folder ${fmt(lateTotal, 1)} per sheet:`);
      for (const [name, n] of [...late].sort((a, b) => b[1] - a[1])) console.log(`    ${fmt(n / 500, 2).padStart(6)}  ${name}`);
      const first = perSheet[0];
      const last = perSheet.at(-1);
      console.log(`day: per-sheet time of the last batch ${fmt(last.station * 1000, 1)} ms vs the first ${fmt(first.station * 1000, 1)} ms = ${fmt(last.station / first.station, 2)} (goal ≤ 1.1);` +
        ` the baseline read's ${fmt(last.baseline * 1000, 1)} ms vs ${fmt(first.baseline * 1000, 1)} ms = ${fmt(last.baseline / first.baseline, 2)}`);
      for (const s2 of stations.splice(0)) await s2.close();
    }

    if (o.only.includes('long')) {
      // Memory over a long day: after 100 sheets, then after `--long-sheets` in all, one station.
      const many = await synthesizeMany(join(work, 'many'), o.longSheets);
      // Unobserved between the benchmark's looks, unless profiled.
      const station = await openStation(join(work, 'long'), seedDir, { unobserved: !o.profile });
      stations.push(station);
      station.server.app.state.settings.keepUploadedBytes = false; // hashes only: the stand-in stays small
      await station.start();
      await station.detach();
      const settle = async () => {
        await sleep(5000);
        const before = { rssKb: usage(station.pids()).rssKb, byProcess: rssByProcess(station) };
        await station.attach();
        const heap = await station.page.evaluate(() => performance.memory?.usedJSHeapSize ?? 0);
        before.heapMiB = heap / 1048576;
        // What the page holds on to, less what a collection would free.
        const cdp = await station.page.context().newCDPSession(station.page);
        await cdp.send('HeapProfiler.collectGarbage');
        const { usedSize } = await cdp.send('Runtime.getHeapUsage');
        const dom = await cdp.send('Memory.getDOMCounters').catch(() => null);
        await cdp.detach();
        const allocators = await rendererAllocators(station).catch((e) => (console.log(`memory dump failed: ${e.message}`), {}));
        const kinds = o.heap ? await heapByConstructor(station.page) : null;
        const inDocument = await station.page.evaluate(() => document.getElementsByTagName('*').length);
        // Elements by tag and first class: what grows in the page over the day.
        const census = await station.page.evaluate(() => {
          const out = {};
          for (const e of document.getElementsByTagName('*')) {
            const key = `${e.tagName.toLowerCase()}.${(typeof e.className === 'string' ? e.className : '').split(' ')[0]}`;
            out[key] = (out[key] ?? 0) + 1;
          }
          return out;
        });
        await station.detach();
        return { ...before, retainedMiB: usedSize / 1048576, nodes: dom?.nodes ?? 0, inDocument, census, allocators, heapKinds: kinds };
      };
      const first = 100;
      await scanBatch(station, many.slice(0, first), 'day-a');
      const after100 = await settle();
      const started = process.hrtime.bigint();
      for (let i = first; i < many.length; i += 500) {
        const batch = many.slice(i, i + 500);
        const last = i + 500 >= many.length;
        const profiler = o.profile && last ? await startProfile(station.page, o.trace) : null;
        const cpuBefore = profiler ? cpuByProcess(station) : null;
        const run = await scanBatch(station, batch, `day-${i}`);
        console.log(`  sheets ${i + 1}–${i + batch.length}: ${fmt((batch.length / run.shownSeconds) * 60, 0)} sheets/min`);
        if (profiler) {
          await profiler.report(batch.length);
          printCpu(cpuBefore, cpuByProcess(station), batch.length);
        }
      }
      const minutes = Number(process.hrtime.bigint() - started) / 6e10;
      const afterAll = await settle();
      console.log(`long day: ${many.length - first} more sheets in ${fmt(minutes, 1)} min = ${fmt((many.length - first) / minutes, 0)} sheets/min`);
      console.log(`memory: host + Chromium ${fmt(afterAll.rssKb / 1024, 0)} MiB after ${many.length} sheets vs ${fmt(after100.rssKb / 1024, 0)} MiB after ${first}` +
        ` = ${fmt(afterAll.rssKb / after100.rssKb, 2)} (goal ≤ 1.2)`);
      for (const name of Object.keys(afterAll.byProcess)) {
        console.log(`  ${fmt(afterAll.byProcess[name], 0).padStart(6)} MiB vs ${fmt(after100.byProcess[name] ?? 0, 0).padStart(6)} MiB  ${name}`);
      }
      console.log(`  page's JavaScript heap in use: ${fmt(afterAll.heapMiB, 0)} MiB vs ${fmt(after100.heapMiB, 0)} MiB;` +
        ` after a collection ${fmt(afterAll.retainedMiB, 0)} MiB vs ${fmt(after100.retainedMiB, 0)} MiB; DOM nodes ${afterAll.nodes} vs ${after100.nodes}` +
        ` (elements in the document ${afterAll.inDocument} vs ${after100.inDocument})`);
      const grown = Object.entries(afterAll.census).map(([k, n]) => [k, n - (after100.census[k] ?? 0)]).filter(([, d]) => d > 0).sort((a, b) => b[1] - a[1]);
      if (grown.length) console.log(`  elements grown in the document: ${grown.slice(0, 8).map(([k, d]) => `${k} +${d}`).join(', ')}`);
      console.log("  renderers' (and the storage service's) memory by allocator (Chromium's memory dump), MiB:");
      for (const [name, mib] of Object.entries(afterAll.allocators).sort((a, b) => b[1] - a[1])) {
        if (mib >= 1 || (after100.allocators[name] ?? 0) >= 1) console.log(`  ${fmt(mib, 1).padStart(8)} vs ${fmt(after100.allocators[name] ?? 0, 1).padStart(8)}  ${name}`);
      }
      if (afterAll.heapKinds) {
        console.log("  page's heap by kind, MiB (count):");
        const rows = [...afterAll.heapKinds].sort((a, b) => b[1].bytes - a[1].bytes).slice(0, 25);
        for (const [name, { bytes, count }] of rows) {
          const then = after100.heapKinds.get(name) ?? { bytes: 0, count: 0 };
          console.log(`  ${fmt(bytes / 1048576, 1).padStart(8)} (${count}) vs ${fmt(then.bytes / 1048576, 1)} (${then.count})  ${name}`);
        }
      }
      for (const s of stations.splice(0)) await s.close();
    }

    if (o.only.includes('idle')) {
      const station = await openStation(join(work, 'idle'), seedDir, { unobserved: !o.profile });
      stations.push(station);
      await station.start();
      // The first minute after Start still settles: the first listings, queries and fonts, and
      // Chromium's hidden UI renderer, which spends 0.1-0.25 % of a core for over a minute after the
      // browser starts (a real window has no such renderer). Measured from `--idle-settle` seconds.
      await sleep(o.idleSettle * 1000);
      // % of one core per kind of process over the idle time; the web view is Chromium's renderer.
      const measure = async (what) => {
        const profiler = o.profile ? await startProfile(station.page, o.trace) : null;
        const a = cpuByProcess(station);
        const threadsBefore = cpuByThread(station);
        const uiBefore = cpuOfBrowserUi(station);
        await sleep(o.idleSeconds * 1000);
        const b = cpuByProcess(station);
        const threadsAfter = cpuByThread(station);
        const browserUi = ((cpuOfBrowserUi(station) - uiBefore) / o.idleSeconds) * 100;
        console.log(`idle, ${what}: % of a core by thread`);
        for (const [name, sec] of Object.entries(threadsAfter).map(([k, v]) => [k, ((v - (threadsBefore[k] ?? 0)) / o.idleSeconds) * 100]).filter(([, v]) => v > 0).sort((x, y) => y[1] - x[1])) {
          console.log(`  ${fmt(sec, 2).padStart(6)} %  ${name}`);
        }
        if (profiler) {
          console.log(`idle, ${what} (the figures "per sheet" below are per second):`);
          await profiler.report(o.idleSeconds);
        }
        const share = {};
        for (const [name, sec] of Object.entries(b)) {
          if (!name.startsWith('benchmark')) share[name] = ((sec - (a[name] ?? 0)) / o.idleSeconds) * 100;
        }
        const sum = (keys) => keys.reduce((t, k) => t + (share[k] ?? 0), 0);
        const all = Object.keys(share);
        return { share, browserUi, all: sum(all), webView: sum(all.filter((k) => k.startsWith('host') || k === 'chromium renderer')) };
      };
      // What keeps the page drawing frames while nothing happens: running animations.
      const animations = await station.page.evaluate(() =>
        document.getAnimations().filter((a) => a.playState === 'running').map((a) => `${a.animationName ?? a.constructor.name} on ${a.effect?.target?.className ?? '?'}`));
      console.log(`idle: animations running on the console: ${animations.length ? animations.join('; ') : 'none'}`);
      await station.detach();
      const processes = byProcessKind(station, station.pids(), () => 1);
      console.log(`idle: processes measured: ${Object.entries(processes).map(([k, n]) => `${n} ${k}`).join(', ')}`);
      const watching = await measure('watching');
      await station.attach();
      await station.page.goto(new URL('/home', station.page.url()).href);
      await station.detach();
      await sleep(15000);
      const closed = await measure('console closed');
      // Chromium's own floor: the same browser and host with the page on about:blank (no UI loaded).
      await station.attach();
      await station.page.goto('about:blank');
      await station.detach();
      await sleep(15000);
      const blank = await measure('about:blank');
      console.log(`idle: host + web view (renderer) watching an empty folder ${fmt(watching.webView, 2)} % of a core (goal < 0.5 %);` +
        ` baseline with the console closed ${fmt(closed.webView, 2)} %`);
      console.log(`idle: host + every Chromium process ${fmt(watching.all, 2)} % watching vs ${fmt(closed.all, 2)} % with the console closed`);
      for (const name of Object.keys(watching.share)) {
        console.log(`  ${fmt(watching.share[name], 2).padStart(6)} % vs ${fmt(closed.share[name] ?? 0, 2).padStart(6)} %  ${name}`);
      }
      // What is Chromium's own: the renderers count the one of its hidden browser UI (a real
      // window's web view has none), and an about:blank page costs what no page of ours adds to.
      console.log(`idle: Chromium's own floor (the page on about:blank): host + renderers ${fmt(blank.webView, 2)} %, every process ${fmt(blank.all, 2)} %;` +
        ` watching less the floor: host + renderers ${fmt(watching.webView - blank.webView, 2)} %, every process ${fmt(watching.all - blank.all, 2)} %`);
      console.log(`idle: of the renderers, Chromium's own UI renderer (--top-chrome-webui): ${fmt(watching.browserUi, 2)} % watching,` +
        ` ${fmt(closed.browserUi, 2)} % console closed, ${fmt(blank.browserUi, 2)} % about:blank;` +
        ` host + web view without it ${fmt(watching.webView - watching.browserUi, 2)} % watching`);
    }
  } finally {
    for (const s of stations) await s.close();
    rmSync(work, { recursive: true, force: true });
  }
}

await main();
