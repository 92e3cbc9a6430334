// The history's side panel: copies per value of the grouping field, and the scanning session's pace.
import type { Copy, Template, TemplateField } from '../../scan-engine';

// The field whose system label is question_paper_id, else the template's first field.
export function groupingField(template: Template | null | undefined): TemplateField | null {
  const fields = template?.fields ?? [];
  return fields.find((field) => field.system_label === 'question_paper_id') ?? fields[0] ?? null;
}

export interface ValueBar {
  value: string;
  count: number;
  inReview: number;
  share: number; // bar length, 0..1
}

export interface SideCounts {
  bars: ValueBar[];
  notRead: number;
  notReadShare: number;
}

export function sideCounts(copies: readonly Copy[], field: TemplateField | null): SideCounts {
  const byValue = new Map<string, { count: number; inReview: number }>();
  let notRead = 0;
  for (const copy of copies) {
    const value = field ? copy.result?.fields?.find((reading) => reading.field_id === field.id)?.value ?? '' : '';
    if (value === '') {
      notRead += 1;
      continue;
    }
    const entry = byValue.get(value) ?? { count: 0, inReview: 0 };
    entry.count += 1;
    if (copy.status === 'review') entry.inReview += 1;
    byValue.set(value, entry);
  }
  const ordered = [...byValue.entries()].sort(([a, x], [b, y]) => y.count - x.count || (a < b ? -1 : a > b ? 1 : 0));
  const largest = Math.max(1, notRead, ...ordered.map(([, entry]) => entry.count));
  return {
    bars: ordered.map(([value, entry]) => ({ value, ...entry, share: entry.count / largest })),
    notRead,
    notReadShare: notRead / largest,
  };
}

export interface SessionLike {
  startedAt: number;
  reads: readonly { durationMs: number }[];
}

export interface SessionFigures {
  started: string;
  elapsed: string;
  averageRead: string;
  rate: string;
}

const two = (n: number) => String(n).padStart(2, '0');
const DASH = '—';

export function sessionFigures(session: SessionLike | null | undefined, nowMs: number): SessionFigures {
  if (!session) return { started: DASH, elapsed: DASH, averageRead: DASH, rate: DASH };
  const start = new Date(session.startedAt);
  const elapsedMs = Math.max(0, nowMs - session.startedAt);
  const seconds = Math.floor(elapsedMs / 1000);
  const reads = session.reads.length;
  const minutes = elapsedMs / 60000;
  const average = reads > 0 ? session.reads.reduce((sum, read) => sum + read.durationMs, 0) / reads / 1000 : null;
  return {
    started: `${two(start.getHours())}:${two(start.getMinutes())}:${two(start.getSeconds())}`,
    elapsed: `${two(Math.floor(seconds / 3600))}:${two(Math.floor(seconds / 60) % 60)}:${two(seconds % 60)}`,
    averageRead: average === null ? DASH : `${average.toFixed(1)} s / copy`,
    rate: reads > 0 && minutes > 0 ? `${(reads / minutes).toFixed(1)} / min` : DASH,
  };
}
