// Registering a sheet exactly once. The registration (POST …/scanned_answer_sheet/) is the one
// request whose repetition does harm: a second sheet for the same booklet goes to evaluation twice.
// Its answer can be lost after the server did the work (a dropped connection, the page or the
// station closed while it was in flight), so:
// - the record keeps `registration_key` from just before the request is sent until it is answered;
// - the request carries that key as `Idempotency-Key`: a server that honours it answers the first
//   registration again instead of making a second one (a server that ignores it loses nothing);
// - before a registration is sent again while a key is kept, the sheet's own registration is looked
//   for in the server's duplicate list (the sheets with the same values): the row with this full
//   copy's file name and this scan time is this sheet, and its uuid is taken instead.
import type { ApiClient } from '@/lib/api/client';
import type { DecodeResult } from '@/features/scan-engine';
import { parsedFieldsOf } from './duplicates';

export const REGISTRATION_KEY = 'registration_key';
export const IDEMPOTENCY_HEADER = 'Idempotency-Key';
export const OWN_REGISTRATION_UNKNOWN = 'the earlier registration of this sheet could not be looked up';

const SHEETS = '/v1/digital_evaluation/scanned_answer_sheet';
const PAGE_SIZE = 100;
// A sheet shares its values with few others; a list longer than this is not searched further.
const MOST_PAGES = 10;

export const duplicateListPath = (formatUuid: string) => `${SHEETS}/by_format/${encodeURIComponent(formatUuid)}/duplicates/`;

// FNV-1a over the text's UTF-16 code units, as 8 hex digits: a short fingerprint, not a secret.
function fingerprint(text: string): string {
  let hash = 0x811c9dc5;
  for (let i = 0; i < text.length; i++) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 0x01000193) >>> 0;
  }
  return hash.toString(16).padStart(8, '0');
}

// The key of one registration request: the full copy's uuid (one per booklet scan) and a
// fingerprint of what is registered, so that values corrected after a refusal are a new request
// and the very same request sent again is the same one.
export function idempotencyKey(fullCopyUuid: string, body: unknown): string {
  return `${fullCopyUuid}.${fingerprint(JSON.stringify(body))}`;
}

interface ListRow {
  uuid?: unknown;
  full_copy_name?: unknown;
  scanned_at?: unknown;
}

const sameTime = (a: unknown, b: string) => typeof a === 'string' && (a === b || Date.parse(a) === Date.parse(b));

export interface OwnSheet {
  formatUuid: string;
  result: Pick<DecodeResult, 'fields'>;
  fullCopyName: string; // the file name the full copy was uploaded under
  scannedAt: string;
}

// The uuid of this sheet's registration on the server, or null when there is none. Fails with
// OWN_REGISTRATION_UNKNOWN when the list cannot be had: registering again blindly could make a
// second sheet.
export async function findOwnRegistration(api: Pick<ApiClient, 'request'>, sheet: OwnSheet): Promise<string | null> {
  const parsedFields = JSON.stringify(parsedFieldsOf(sheet.result));
  for (let page = 1; page <= MOST_PAGES; page++) {
    let rows: ListRow[];
    try {
      const answer = await api.request<{ rows?: ListRow[] } | null>({
        method: 'POST',
        path: duplicateListPath(sheet.formatUuid),
        query: { parsed_fields: parsedFields, default: true, page, limit: PAGE_SIZE },
        body: { filters: { id: '', combinator: 'and', rules: [] }, sorts: [], fields: [] },
        silent: true,
      });
      rows = Array.isArray(answer.data?.rows) ? answer.data.rows : [];
    } catch {
      throw new Error(OWN_REGISTRATION_UNKNOWN);
    }
    const own = rows.find((r) => r.full_copy_name === sheet.fullCopyName && sameTime(r.scanned_at, sheet.scannedAt));
    if (own && typeof own.uuid === 'string' && own.uuid !== '') return own.uuid;
    if (rows.length < PAGE_SIZE) return null;
  }
  return null;
}
