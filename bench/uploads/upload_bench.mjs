// Upload benchmark: the console drains 100 queued 40-page 300 dpi booklets (synthesized) to the
// stand-in on loopback, in Chromium against `build/lumora serve`. Prints seconds per booklet against
// the baseline measured in the same run — `curl -T` of the same bytes (the booklet and its masked
// copy) to the same stand-in's storage addresses — and the ratio, plus the peak memory of the host
// and of the web view (Chromium's renderer processes) while the uploads run. The host sends each
// copy from disk (streamed), so the page never holds a booklet.
//
//   LUMORA_E2E_SERVER_PORT=8787 node bench/uploads/upload_bench.mjs [--booklets 100] [--pages 40]
//
// Needs build/lumora (with the UI built against the same stand-in port) and build/lumora-synth.
import { execFile, execFileSync, spawnSync } from 'node:child_process';
import { promisify } from 'node:util';
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { ROOT, startStack } from '../../tests/e2e/lib/stack.mjs';
import { openConsole, signIn } from '../../tests/e2e/lib/flows.mjs';

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 ? Number(args[i + 1]) : fallback;
};
const BOOKLETS = option('--booklets', 100);
const PAGES = option('--pages', 40);
const LUMORA = join(ROOT, 'build/lumora');
const SESSION = 'd0000000-0000-4000-8000-000000000001';
const MiB = 1024 * 1024;

function invoke(lines) {
  const input = lines.map((l) => JSON.stringify(l)).join('\n') + '\n';
  const run = spawnSync(LUMORA, ['invoke', '--lines'], { input, encoding: 'utf8', maxBuffer: 64 << 20 });
  return run.stdout.trim().split('\n').map((l) => JSON.parse(l)).filter((l) => 'ok' in l || 'error' in l);
}

// Resident memory of a process and of its descendants, from /proc (kB → bytes).
function processes() {
  const list = [];
  for (const pid of readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      const rss = Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1] ?? 0) * 1024;
      const cmd = readFileSync(`/proc/${pid}/cmdline`, 'utf8');
      list.push({ pid: Number(pid), ppid, rss, cmd });
    } catch {
      // The process ended while we looked.
    }
  }
  return list;
}
function treeOf(list, root) {
  const out = [];
  const stack = [root];
  while (stack.length) {
    const pid = stack.pop();
    for (const p of list) if (p.ppid === pid) (out.push(p), stack.push(p.pid));
  }
  return out;
}

const work = mkdtempSync(join(tmpdir(), 'lumora-upload-bench-'));
const out = join(work, 'out');
mkdirSync(out);

// One booklet: PAGES distinct synthesized 300 dpi sheets in one PDF.
execFileSync(join(ROOT, 'build/lumora-synth'), ['--out', join(work, 'sheets'), '--seed', '5', '--count', String(PAGES), '--dpi', '300']);
const pages = readdirSync(join(work, 'sheets')).filter((f) => f.endsWith('.pdf')).sort().map((f) => join(work, 'sheets', f));
const booklet = join(work, 'booklet.pdf');
execFileSync('qpdf', ['--empty', '--pages', ...pages, '--', booklet]);
const bookletBytes = statSync(booklet).size;
console.log(`booklet: ${PAGES} pages at 300 dpi, ${(bookletBytes / MiB).toFixed(1)} MiB; ${BOOKLETS} booklets queued`);

// Queue the booklets.
const inbox = join(work, 'in');
mkdirSync(inbox);
const lines = [];
for (let i = 0; i < BOOKLETS; i++) {
  const pdf = join(inbox, `booklet-${i}.pdf`);
  copyFileSync(booklet, pdf);
  const scannedAt = new Date(Date.UTC(2026, 11, 15, 5, 0, 0, i)).toISOString();
  const roll = String(200000 + i);
  lines.push({
    command: 'finalize_scan',
    args: {
      pdfPath: pdf, outputFolder: out, decision: 'queue', windowShortName: 'DEC26', formatShortName: 'SEM-END', scannedAt,
      resultJson: JSON.stringify({
        scanning_window_format: SESSION, scanned_at: scannedAt, scanned_by: 'demo',
        result: { alignment_confidence: 1, fiducials: [], fields: [{ field_id: 'roll_number', value: roll, confidence: 1, flagged: false, columns: [] }] },
        mask_config: { pages_to_mask: 2, total_sheets: null, b_copy: null }, page_count_mismatch: false, duplicate_count: 0,
      }),
    },
  });
}
for (const answer of invoke(lines)) if (!answer.ok) throw new Error(answer.error);

const stack = await startStack();
stack.server.app.state.settings.keepUploadedBytes = false; // hashes only: the stand-in stays small
stack.writeStore('scan-folders.json', { input_folder: null, output_folder: out, pause_on_review: true });

// Baseline: curl -T of a booklet and of its masked copy, to fresh storage addresses of the stand-in.
const scratch = join(work, 'scratch');
mkdirSync(scratch);
copyFileSync(booklet, join(scratch, 'b.pdf'));
const [masked] = invoke([{ command: 'mask_queue_item', args: { pdfPath: join(scratch, 'b.pdf'), pagesToMask: 2, totalSheets: null, bCopy: null } }]);
const cookie = await (async () => {
  const base = `http://127.0.0.1:${stack.server.port}`;
  const post = (path, body, headers = {}) =>
    fetch(base + path, { method: 'POST', headers: { 'Content-Type': 'application/json', ...headers }, body: JSON.stringify(body) });
  const sent = await (await post('/v1/core/auth/email_login/', { email: 'demo@lumora.test', token: 't' })).json();
  const verified = await post('/v1/core/auth/verify_otp/', { uuid: sent.data.uuid, otp_code: '123456', token: 't' });
  return { base, post, cookie: verified.headers.get('set-cookie').split(';')[0] };
})();
async function curlPut(path) {
  const size = statSync(path).size;
  const answer = await (await cookie.post('/v1/core/upload_file/', {
    purpose: 'scanned_answer_sheet', content_length: size, content_type: 'application/pdf', file_name: 'b.pdf',
  }, { Cookie: cookie.cookie })).json();
  // Not execFileSync: the stand-in answering curl runs in this process.
  await promisify(execFile)('curl', ['-sS', '-f', '-o', '/dev/null', '-T', path, '-H', 'Content-Type: application/pdf', answer.data.presigned_url]);
}
const CURL_RUNS = 10;
const curlStart = process.hrtime.bigint();
for (let i = 0; i < CURL_RUNS; i++) {
  await curlPut(join(scratch, 'b.pdf'));
  await curlPut(masked.ok);
}
const curlPerBooklet = Number(process.hrtime.bigint() - curlStart) / 1e9 / CURL_RUNS;
rmSync(scratch, { recursive: true });

// The drain: from opening the console until the queue folder is empty.
const page = await stack.open();
await signIn(page, { timeout: 60000 });
const peaks = { host: 0, renderer: 0, browser: 0, renderers: '' };
const sample = () => {
  const list = processes();
  const host = list.find((p) => p.pid === stack.host.child.pid);
  peaks.host = Math.max(peaks.host, host?.rss ?? 0);
  const browserRoot = list.find((p) => p.ppid === process.pid && p.cmd.includes('chromium'));
  if (!browserRoot) return;
  const tree = treeOf(list, browserRoot.pid);
  // Every renderer of this Chromium counts: the station's page and any other (an out-of-process
  // frame, a spare renderer); the split at the peak is printed as well.
  const renderers = tree.filter((p) => p.cmd.includes('--type=renderer'));
  const rendererSum = renderers.reduce((n, p) => n + p.rss, 0);
  if (rendererSum > peaks.renderer) {
    peaks.renderer = rendererSum;
    peaks.renderers = renderers.map((p) => (p.rss / MiB).toFixed(0)).join(' + ');
  }
  peaks.browser = Math.max(peaks.browser, browserRoot.rss + tree.reduce((n, p) => n + p.rss, 0));
};
const sampler = setInterval(sample, 100);
const drainStart = process.hrtime.bigint();
await openConsole(page);
const queueDir = join(out, 'queue', 'DEC26', 'SEM-END');
for (;;) {
  const left = readdirSync(queueDir).length;
  if (left === 0) break;
  await new Promise((r) => setTimeout(r, 250));
  if (Number(process.hrtime.bigint() - drainStart) / 1e9 > 3600) throw new Error(`${left} booklets still queued after an hour`);
}
const drainSeconds = Number(process.hrtime.bigint() - drainStart) / 1e9;
clearInterval(sampler);
const registered = stack.server.app.state.sheets.length;
await stack.stop();
rmSync(work, { recursive: true, force: true });

const perBooklet = drainSeconds / BOOKLETS;
console.log(`baseline: curl -T of the booklet and its masked copy: ${curlPerBooklet.toFixed(3)} s per booklet (mean of ${CURL_RUNS})`);
console.log(`drain: ${BOOKLETS} booklets in ${drainSeconds.toFixed(1)} s, ${perBooklet.toFixed(3)} s per booklet (3 at a time, masking included); ${registered} registered`);
console.log(`ratio: ${(perBooklet / curlPerBooklet).toFixed(2)} × curl`);
console.log(`peak memory: host ${(peaks.host / MiB).toFixed(0)} MiB, web view (renderer) ${(peaks.renderer / MiB).toFixed(0)} MiB, ` +
  `host + web view ${((peaks.host + peaks.renderer) / MiB).toFixed(0)} MiB (goal < 600 MiB); whole Chromium ${(peaks.browser / MiB).toFixed(0)} MiB`);
console.log(`renderer processes at their peak: ${peaks.renderers} MiB`);
