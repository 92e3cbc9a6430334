// The audit figure of an exam session: sheets audited, machine errors found, and the one-sided
// 95 % upper bound on the per-sheet error rate, with the alert the cell's threshold raises.
import type { Copy } from '@/features/scan-engine';
import { AUDIT_CONFIDENCE, errorRateUpperBound } from './bound';

export interface AuditFigure {
  audited: number; // sheets re-keyed and decided
  errors: number; // of them, sheets the machine read wrong
  waiting: number; // sheets drawn, not re-keyed yet
  bound: number | null; // null before the first audit
  threshold: number;
  // The bound is above the threshold because of errors found. Without an error the bound only
  // says too few sheets were audited yet (0 in 50 still allows 5.8 %); that is no alarm.
  alert: boolean;
}

export function auditFigure(copies: readonly Copy[], threshold: number): AuditFigure {
  let audited = 0;
  let errors = 0;
  let waiting = 0;
  for (const copy of copies) {
    const state = copy.audit?.state;
    if (state === 'waiting') waiting++;
    else if (state) {
      audited++;
      if (state === 'machine_error') errors++;
    }
  }
  const bound = errorRateUpperBound(errors, audited);
  return { audited, errors, waiting, bound, threshold, alert: bound !== null && errors > 0 && bound > threshold };
}

// A rate as a percentage for people: two decimals below 10 %, one above ("0.99 %", "25.9 %").
export function percentText(rate: number): string {
  const percent = rate * 100;
  return `${percent < 10 ? percent.toFixed(2) : percent.toFixed(1)} %`;
}

export const plural = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

// The figure in words, as the session panel, the history and the export give it.
export function figureWords(figure: AuditFigure): { audited: string; errors: string; bound: string; waiting: string } {
  return {
    audited: plural(figure.audited, 'sheet audited', 'sheets audited'),
    errors: plural(figure.errors, 'machine error', 'machine errors'),
    bound:
      figure.bound === null
        ? 'No sheet audited yet'
        : `Error rate at most ${percentText(figure.bound)} (${Math.round(AUDIT_CONFIDENCE * 100)} % upper bound)`,
    waiting: plural(figure.waiting, 'audit waiting', 'audits waiting'),
  };
}

// The copies drawn and not yet re-keyed, oldest first: the audit view takes them in this order.
export function auditsWaiting(copies: readonly Copy[]): Copy[] {
  return copies
    .filter((c) => c.audit?.state === 'waiting')
    .sort((a, b) => (a.scannedAt < b.scannedAt ? -1 : a.scannedAt > b.scannedAt ? 1 : 0));
}
