// The server's uploaded groups of an exam session: {label, count} rows.
import { api } from '@/lib/api/client';
import { queryName } from '@/lib/api/queryName';
import type { UploadedGroup } from './rail';

export const groupedPath = (sessionUuid: string) => `/v1/digital_evaluation/scanned_answer_sheet/by_format/${sessionUuid}/grouped/`;

// The query identifier holds "ScannedAnswerSheet", so that changes to uploaded sheets refresh it.
export const groupedQueryKey = (sessionUuid: string) => [queryName('GET', groupedPath('{identifier}')), sessionUuid];

export async function fetchGroups(sessionUuid: string): Promise<UploadedGroup[]> {
  const answer = await api().request<{ rows?: unknown } | null>({ method: 'GET', path: groupedPath(sessionUuid), silent: true });
  const rows = Array.isArray(answer.data?.rows) ? (answer.data.rows as unknown[]) : [];
  return rows
    .filter((row): row is { label: unknown; count: unknown } => typeof row === 'object' && row !== null)
    .map((row) => ({ label: String(row.label ?? ''), count: Number(row.count) || 0 }));
}
