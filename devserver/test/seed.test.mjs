// The seed prefers a sheet synthesizer output folder and falls back to the bundled sheet format.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createState } from '../src/state.mjs';

test('a synthesizer folder with template.json and blank.png is used as the seed format', () => {
  const dir = mkdtempSync(join(tmpdir(), 'synth-'));
  writeFileSync(join(dir, 'template.json'), JSON.stringify({ page_width: 1000, page_height: 1400, fiducials: [], fields: [] }));
  writeFileSync(join(dir, 'blank.png'), Buffer.from([137, 80, 78, 71]));
  const state = createState({ seedDir: dir });
  assert.equal(state.seedDir, dir);
  assert.equal(state.policies[0].template.page_width, 1000);
  assert.equal(state.files.get(state.policies[0].blank_page).bytes.length, 4);
});

test('without a folder, or with one lacking a template, the bundled format is used', () => {
  for (const seedDir of [undefined, mkdtempSync(join(tmpdir(), 'empty-'))]) {
    const state = createState({ seedDir });
    assert.match(state.seedDir, /devserver\/seed\/?$/);
    assert.ok(state.policies[0].template.fiducials.length >= 3);
  }
});
