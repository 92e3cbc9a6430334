// Pure pieces of reading one sheet: the decision, the stop after unreadable PDFs, and texts. The
// record the engine files is built in itemRecord.ts.
import type { DecodeResult, Decision } from './types';

export { maskConfigOf, readRecord, rejectedRecord, type RecordHead } from './itemRecord';

export function decisionOf(result: DecodeResult, pageCountMismatch: boolean, duplicateCount: number): Decision {
  return result.fields.some((f) => f.flagged) || pageCountMismatch || duplicateCount > 0 ? 'pending' : 'queue';
}

export const READ_ERROR_LIMIT = 3;
export const readErrorStopText = (limit: number) =>
  `${limit} PDFs in a row could not be read, so scanning stopped. Check the scanner settings and the template, then start again.`;

// The last component of a host path, whatever its separators.
export function lastComponent(path: string): string {
  const slashed = path.replace(/\\/g, '/');
  return slashed.slice(slashed.lastIndexOf('/') + 1);
}

export const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error));
