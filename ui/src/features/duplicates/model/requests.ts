// The server requests of the duplicate comparison, as plain request descriptions for the API
// client, and the query identifiers other screens refresh by.
import type { DecodeResult } from '@/features/scan-engine';
import { FILE_DOWNLOAD_TIMEOUT_MS, type RequestOptions } from '@/lib/api/client';
import { queryName } from '@/lib/api/queryName';

const SHEETS = '/v1/digital_evaluation/scanned_answer_sheet';

export interface MatchRow {
  uuid: string;
  full_copy_name?: string | null;
  scanned_by?: { user_display_name?: string | null; code?: string | null; department_label?: string | null } | null;
  scanned_at?: string | null;
  created_at?: string | null;
}

// Every result field's id mapped to its current value.
export const parsedFieldsOf = (result: DecodeResult) => Object.fromEntries((result.fields ?? []).map((f) => [f.field_id, f.value ?? '']));

export function lookupRequest(formatUuid: string, parsedFields: Record<string, string>): RequestOptions {
  return {
    method: 'POST',
    path: `${SHEETS}/by_format/${encodeURIComponent(formatUuid)}/duplicates/`,
    query: { parsed_fields: JSON.stringify(parsedFields), default: true, page: 1, limit: 20 },
    body: { filters: { id: '', combinator: 'and', rules: [] }, sorts: [], fields: [] },
    silent: true,
  };
}

export const fullCopyRequest = (uuid: string): RequestOptions => ({
  method: 'GET',
  path: `${SHEETS}/detail/${encodeURIComponent(uuid)}/full_copy/`,
  silent: true,
  timeoutMs: FILE_DOWNLOAD_TIMEOUT_MS,
});

export const correctRequest = (uuid: string, changes: Record<string, string>): RequestOptions => ({
  method: 'PUT',
  path: `${SHEETS}/${encodeURIComponent(uuid)}/parsed_fields/`,
  body: { parsed_fields: changes },
});

export const removeRequest = (uuid: string): RequestOptions => ({
  method: 'DELETE',
  path: `${SHEETS}/${encodeURIComponent(uuid)}/`,
});

export const LOOKUP_QUERY = queryName('POST', `${SHEETS}/by_format/{identifier}/duplicates/`);
export const FULL_COPY_QUERY = queryName('GET', `${SHEETS}/detail/{identifier}/full_copy/`);
// The uploaded copy's PDF stays while shown and is dropped this long after its last use.
export const FULL_COPY_KEEP_MS = 300000;

// Queries refreshed after a correction or a removal: every one about scanned answer sheets.
export const isSheetQuery = (queryKey: readonly unknown[]) => String(queryKey[0] ?? '').includes('ScannedAnswerSheet');
