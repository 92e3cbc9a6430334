// Reads a batch of sheet PDFs as the station does (scan_extract, scan_align, scan_decode with the
// format's blank page), through one `build/lumora invoke --lines` process, and scores the readings
// against the synthesizer's expected values.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { join } from 'node:path';
import { ROOT } from './stack.mjs';

export async function withHost(env, work) {
  const child = spawn(join(ROOT, 'build/lumora'), ['invoke', '--lines'], { env: { ...process.env, ...env }, stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = createInterface({ input: child.stdout });
  const waiting = [];
  lines.on('line', (line) => {
    const answer = JSON.parse(line);
    if ('event' in answer) return;
    waiting.shift()?.(answer);
  });
  const call = (command, args) =>
    new Promise((resolve, reject) => {
      waiting.push((a) => ('error' in a ? reject(new Error(`${command}: ${a.error}`)) : resolve(a.ok)));
      child.stdin.write(`${JSON.stringify({ command, args })}\n`);
    });
  try {
    return await work(call);
  } finally {
    child.stdin.end();
    await new Promise((r) => (child.exitCode !== null ? r() : child.once('exit', r)));
  }
}

// Reads every sheet with `template` and the blank page at `blankPath`; answers per sheet
// {file, blankStatus, fields: [{field_id, value, flagged}]} or {file, error}. A sheet that failed
// is decoded once more only to end its scan session in the host.
export async function readBatch(call, folder, files, template, blankPath) {
  const out = [];
  for (const file of files) {
    const pdfPath = join(folder, file);
    try {
      await call('scan_extract', { pdfPath });
      await call('scan_align', { pdfPath, template });
      const result = await call('scan_decode', { pdfPath, template, blankPath });
      out.push({ file, blankStatus: result.blank_status, fields: result.fields.map(({ field_id, value, flagged }) => ({ field_id, value, flagged })) });
    } catch (error) {
      await call('scan_decode', { pdfPath, template, blankPath }).catch(() => {});
      out.push({ file, error: error.message });
    }
  }
  return out;
}

// Share of fields read correctly (value as expected) and of fields flagged, over every expected
// field of every sheet; a sheet that failed counts all its fields as neither.
export function score(readings, expected, idOf = (id) => id) {
  let total = 0;
  let correct = 0;
  let flagged = 0;
  let silentWrong = 0;
  for (const sheet of expected) {
    const read = readings.find((r) => r.file === sheet.file);
    for (const [id, value] of Object.entries(sheet.values)) {
      total++;
      const field = read?.fields?.find((f) => f.field_id === idOf(id));
      if (!field) continue;
      if (field.value === value) correct++;
      if (field.flagged) flagged++;
      else if (field.value !== value) silentWrong++;
    }
  }
  return { total, correct, flagged, silentWrong, correctShare: correct / total, flaggedShare: flagged / total };
}
