// The console's rail: the pills of the local copies not yet uploaded, the aggregation field, and
// which of its states the list of uploaded groups is in.
import type { Copy, Template, TemplateField } from '../../scan-engine';

export interface UploadedGroup {
  label: string;
  count: number;
}

// "{n} to review", "{n} failed", "{n} rejected", "{n} uploading", "{n} queued" (held counts as
// queued), each only above 0; none of them means "Nothing pending".
export function uncategorizedPills(copies: readonly Copy[]): string[] {
  const n = { review: 0, failed: 0, rejected: 0, uploading: 0, queued: 0 };
  for (const copy of copies) {
    if (copy.status === 'held' || copy.status === 'queued') n.queued += 1;
    else if (copy.status !== 'uploaded') n[copy.status] += 1;
  }
  return [
    [n.review, 'to review'],
    [n.failed, 'failed'],
    [n.rejected, 'rejected'],
    [n.uploading, 'uploading'],
    [n.queued, 'queued'],
  ]
    .filter(([count]) => (count as number) > 0)
    .map(([count, word]) => `${count} ${word}`);
}

// The template field the format policy's aggregation field names (by id or system label).
export function aggregationField(aggregation: string | null | undefined, template: Template | null): TemplateField | null {
  if (!aggregation) return null;
  return template?.fields?.find((field) => field.id === aggregation || field.system_label === aggregation) ?? null;
}

export type GroupsState = 'no-grouping' | 'offline' | 'loading' | 'error' | 'empty' | 'cards';

export function groupsState(input: { hasAggregation: boolean; online: boolean; loading: boolean; failed: boolean; groups: readonly UploadedGroup[] | undefined }): GroupsState {
  if (!input.hasAggregation) return 'no-grouping';
  if (!input.online) return 'offline';
  if (input.failed) return 'error';
  if (input.loading || !input.groups) return 'loading';
  return input.groups.length === 0 ? 'empty' : 'cards';
}

export const sheetsWord = (n: number) => `${n} ${n === 1 ? 'sheet' : 'sheets'}`;
