// The blind re-keying of one copy drawn for audit, without React: load the copy's reading from its
// record (the list holds uploaded copies without their bubbles), compare what the operator typed,
// and record the outcome in the record. A confirmed machine error corrects the uploaded copy's
// values on the server with the correction request of the duplicate comparison; a copy not yet
// registered keeps its correction waiting, and it is sent once the copy is uploaded.
//
// Record keys written, each as text with write_json_field, the state last (a restart in between
// leaves the audit waiting, to be done again): `audit_typed` (JSON of field_id → typed value),
// `audit_at`, `audit_by`, for a machine error `audit_corrected` (JSON of the corrected values) and
// `audit_correction` ("waiting" or "sent"), then `audit_state`.
import { loadRecord, writeRecordField, type AuditState, type Copy, type DecodeResult } from '@/features/scan-engine';
import { hostCommands, type RunCommand } from '@/platform/commands';
import { compareKeying, correctionOf, type Comparison } from './compare';

export interface AuditDeps {
  invoke: RunCommand; // the host's read_json and write_json_field
  // PUT …/scanned_answer_sheet/{uuid}/parsed_fields/ with the changed values.
  correct(sheetUuid: string, changes: Record<string, string>): Promise<unknown>;
  now(): number;
  userName: string;
}

export interface AuditRecord {
  result: DecodeResult;
  sheetUuid: string | null;
}

const STAGES = ['queue', 'completed', 'pending'] as const;

// Where the copy's record may be: its folder as listed, then the same item in the other stages an
// upload moves it to meanwhile (queue → completed, or back to pending when the server refuses it).
export function recordPaths(copy: Pick<Copy, 'dir' | 'stem'>): string[] {
  const dir = copy.dir.replace(/\\/g, '/').replace(/\/$/, '');
  const parts = dir.split('/');
  const paths = [`${dir}/${copy.stem}.bkl`];
  const at = parts.length - 4; // output / stage / window / format / stem
  if (at >= 0 && (STAGES as readonly string[]).includes(parts[at])) {
    for (const stage of STAGES) {
      if (stage === parts[at]) continue;
      const moved = [...parts];
      moved[at] = stage;
      paths.push(`${moved.join('/')}/${copy.stem}.bkl`);
    }
  }
  return paths;
}

// Runs `work` on the first of the record's places that answers; the first failure when none does.
async function onRecord<T>(copy: Pick<Copy, 'dir' | 'stem'>, work: (path: string) => Promise<T>): Promise<T> {
  let first: unknown = null;
  for (const path of recordPaths(copy)) {
    try {
      return await work(path);
    } catch (error) {
      first ??= error;
    }
  }
  throw first;
}

export async function loadAuditRecord(deps: Pick<AuditDeps, 'invoke'>, copy: Copy): Promise<AuditRecord> {
  return onRecord(copy, async (path) => {
    const record = await loadRecord(hostCommands(deps.invoke), path);
    const result = record.result ?? null;
    if (!result || !Array.isArray(result.fields)) throw new Error('This copy has no reading to audit');
    return { result, sheetUuid: typeof record.sheet_uuid === 'string' && record.sheet_uuid ? record.sheet_uuid : null };
  });
}

export const compareAudit = (record: AuditRecord, typed: Record<string, string>): Comparison => compareKeying(record.result.fields, typed);

export type Verdict = 'reading' | 'typed'; // which is right, after a disagreement

export interface Outcome {
  state: Exclude<AuditState, 'waiting'>;
  correction: 'waiting' | 'sent' | null;
}

// Records the audit's outcome: agreement when the comparison agrees, else the operator's verdict.
// The correction of a machine error is sent when the sheet is registered; its failure leaves it
// waiting (sent later) and is thrown after the outcome is recorded.
export async function recordOutcome(
  deps: AuditDeps,
  copy: Copy,
  record: AuditRecord,
  comparison: Comparison,
  verdict: Verdict | null,
): Promise<Outcome> {
  const state: Outcome['state'] = comparison.agree ? 'agreed' : verdict === 'typed' ? 'machine_error' : verdict === 'reading' ? 'keying_slip' : fail();
  const host = hostCommands(deps.invoke);
  const write = (key: string, value: string) => onRecord(copy, (path) => writeRecordField(host, path, key, value));
  const typed = Object.fromEntries(comparison.fields.map((f) => [f.fieldId, f.typed]));
  await write('audit_typed', JSON.stringify(typed));
  await write('audit_at', new Date(deps.now()).toISOString());
  await write('audit_by', deps.userName);
  if (state !== 'machine_error') {
    await write('audit_state', state);
    return { state, correction: null };
  }
  const changes = correctionOf(comparison);
  await write('audit_corrected', JSON.stringify(changes));
  await write('audit_correction', 'waiting');
  await write('audit_state', state);
  const sheetUuid = record.sheetUuid ?? copy.sheetUuid ?? null;
  if (!sheetUuid) return { state, correction: 'waiting' };
  await deps.correct(sheetUuid, changes);
  await write('audit_correction', 'sent');
  return { state, correction: 'sent' };
}

function fail(): never {
  throw new Error('Say which is right: the reading or what you typed');
}

// Copies whose machine error is still to be corrected on the server and that are registered now.
export const correctionsDue = (copies: readonly Copy[]) =>
  copies.filter((c) => c.audit?.state === 'machine_error' && c.audit.correction === 'waiting' && c.audit.corrected && c.sheetUuid);

// Sends each due correction once; answers how many went. A failure is left for the next call.
export async function sendDueCorrections(deps: AuditDeps, copies: readonly Copy[]): Promise<number> {
  let sent = 0;
  for (const copy of correctionsDue(copies)) {
    try {
      await deps.correct(copy.sheetUuid!, copy.audit!.corrected!);
      await onRecord(copy, (path) => writeRecordField(hostCommands(deps.invoke), path, 'audit_correction', 'sent'));
      sent++;
    } catch {
      // tried again with the next list
    }
  }
  return sent;
}
