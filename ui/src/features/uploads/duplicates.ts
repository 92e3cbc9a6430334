// The duplicate check: how many sheets already registered for the exam session carry the same
// values in every field of this result.
import type { ApiClient } from '@/lib/api/client';
import type { DecodeResult } from '@/features/scan-engine';

export const duplicateCheckPath = (formatUuid: string) =>
  `/v1/digital_evaluation/scanned_answer_sheet/by_format/${encodeURIComponent(formatUuid)}/duplicate_check/`;

export function parsedFieldsOf(result: Pick<DecodeResult, 'fields'>): Record<string, string> {
  return Object.fromEntries((result.fields ?? []).map((f) => [f.field_id, f.value]));
}

// A check that has no answer by then counts as failed (the sheet is read on, marked unchecked).
export const DUPLICATE_CHECK_TIMEOUT_MS = 15000;

// The count, or null when the check could not be made (offline, server error, no answer in time).
export async function checkDuplicates(
  api: Pick<ApiClient, 'request'>,
  formatUuid: string,
  result: Pick<DecodeResult, 'fields'>,
): Promise<number | null> {
  try {
    const answer = await api.request<{ duplicate_count?: unknown } | null>({
      method: 'POST',
      path: duplicateCheckPath(formatUuid),
      body: { parsed_fields: parsedFieldsOf(result) },
      silent: true,
      timeoutMs: DUPLICATE_CHECK_TIMEOUT_MS,
    });
    const count = answer.data?.duplicate_count;
    return typeof count === 'number' && Number.isFinite(count) && count > 0 ? Math.trunc(count) : 0;
  } catch {
    return null;
  }
}
