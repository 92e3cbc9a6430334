// Writes a dpkg status file holding only what a minimal Debian 12 system has: the packages of
// priority required and important (what debootstrap installs) and what they depend on, taken from
// this machine's status. `apt-get --simulate -o Dir::State::status=FILE install ./x.deb` then tells
// what installing the package pulls onto such a system.
// Usage: node minimal_status.mjs OUT [/var/lib/dpkg/status]
import { readFileSync, writeFileSync } from 'node:fs';

const [out, statusFile = '/var/lib/dpkg/status'] = process.argv.slice(2);
const field = (text, name) => text.match(new RegExp(`^${name}: (.*)$`, 'm'))?.[1];
const installed = new Map();
const providers = new Map();
for (const text of readFileSync(statusFile, 'utf8').split(/\n\n+/)) {
  const name = field(text, 'Package');
  if (!name || !/install ok installed/.test(field(text, 'Status') ?? '')) continue;
  installed.set(name, text);
  for (const provided of (field(text, 'Provides') ?? '').split(',')) {
    const id = provided.trim().split(/[\s:]/)[0];
    if (id && !providers.has(id)) providers.set(id, name);
  }
}
// The first alternative of each dependency that this machine has.
const dependencies = (text) =>
  ['Pre-Depends', 'Depends'].flatMap((name) =>
    (field(text, name) ?? '').split(',').flatMap((alternatives) => {
      for (const choice of alternatives.split('|')) {
        const id = choice.trim().split(/[\s:]/)[0];
        if (installed.has(id)) return [id];
        if (providers.has(id)) return [providers.get(id)];
      }
      return [];
    }),
  );
const kept = new Set();
const pending = [...installed].filter(([, text]) => /^(required|important)$/.test(field(text, 'Priority') ?? '') ||
  field(text, 'Essential') === 'yes').map(([name]) => name);
while (pending.length) {
  const name = pending.pop();
  if (kept.has(name)) continue;
  kept.add(name);
  pending.push(...dependencies(installed.get(name)));
}
writeFileSync(out, [...kept].sort().map((name) => installed.get(name).trim()).join('\n\n') + '\n\n');
console.log(`${kept.size} packages`);
