// The real host for the fake host's contract test: `build/lumora invoke --lines` over folders of
// a fresh temporary directory, with sheets made by `build/lumora-synth`. Plain JavaScript, so that
// the UI's type check needs no Node types.
import { spawn, spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, utimesSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';

const BUILD = process.env.LUMORA_BUILD_DIR ?? resolve(import.meta.dirname, '../../../../build');
const LUMORA = join(BUILD, 'lumora');
const SYNTH = join(BUILD, 'lumora-synth');

// False when the C++ build is not there, and the contract test is skipped; scripts/test.sh, which
// builds first, sets LUMORA_CONTRACT_REQUIRED=1 so that a missing build fails instead.
export function hostBuilt() {
  const built = existsSync(LUMORA) && existsSync(SYNTH);
  if (!built && process.env.LUMORA_CONTRACT_REQUIRED === '1') throw new Error(`no ${LUMORA} or ${SYNTH}: build them first`);
  return built;
}

function synth(out, ...options) {
  const made = spawnSync(SYNTH, ['--out', out, ...options]);
  if (made.status !== 0) throw new Error(`lumora-synth failed: ${made.stderr}`);
  return join(out, 'sheet-0001.pdf');
}

export function startRealHost({ settled, fresh }) {
  const work = mkdtempSync(join(tmpdir(), 'lumora-contract-'));
  const input = join(work, 'in');
  const output = join(work, 'out');
  mkdirSync(input);
  mkdirSync(output);
  const clean = synth(join(work, 'clean'));
  // Fed 400 units to the right: the two right-hand corner marks are off the sheet.
  const shifted = synth(join(work, 'shifted'), '--shift-x', '400');
  const template = JSON.parse(readFileSync(join(work, 'clean', 'template.json'), 'utf8'));
  const sources = { clean, shifted, junk: null };
  const minuteAgo = new Date(Date.now() - 60_000);
  for (const [name, source] of [...settled, ...fresh]) {
    const path = join(input, name);
    if (sources[source]) copyFileSync(sources[source], path);
    else writeFileSync(path, 'not a PDF at all');
    if (settled.some(([n]) => n === name)) utimesSync(path, minuteAgo, minuteAgo);
  }

  const env = { ...process.env };
  for (const key of ['XDG_CACHE_HOME', 'XDG_DATA_HOME', 'XDG_CONFIG_HOME', 'HOME']) env[key] = join(work, key.toLowerCase());
  const child = spawn(LUMORA, ['invoke', '--lines'], { env, stdio: ['pipe', 'pipe', 'inherit'] });
  const waiting = [];
  createInterface({ input: child.stdout }).on('line', (line) => {
    const message = JSON.parse(line);
    if (!('event' in message)) waiting.shift()?.(message);
  });
  return {
    input,
    output,
    template,
    call: (command, args) =>
      new Promise((done) => {
        waiting.push(done);
        child.stdin.write(`${JSON.stringify({ command, args })}\n`);
      }),
    close: () =>
      new Promise((done) => {
        child.once('exit', () => {
          rmSync(work, { recursive: true, force: true });
          done();
        });
        child.stdin.end();
      }),
  };
}
