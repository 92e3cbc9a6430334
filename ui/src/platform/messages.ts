// The one message shape of the command bridge (docs/bridge.md): calls go out, answers and events
// come back. Every value crossing the bridge is JSON.

export type CallKind = 'command' | 'service';

export interface CallMessage {
  id: number;
  kind: CallKind;
  name: string;
  args: Record<string, unknown>;
}

// What a caller tests instead of an error's words (docs/bridge.md, "Error kinds"). An error of no
// particular kind, or of a kind this page does not know yet, has none.
export const HOST_ERROR_KINDS = [
  'alignment_failed', 'item_taken', 'file_not_found', 'permission_denied', 'not_a_regular_file', 'unreadable_pdf',
  'password_protected', 'no_pages', 'no_page_image', 'damaged_image', 'unsupported_image', 'disk_full',
] as const;
export type HostErrorKind = (typeof HOST_ERROR_KINDS)[number];

// For `alignment_failed`: the corner marks found of the template's.
export interface MarksFound {
  found: number;
  total: number;
}

export interface HostFailure {
  error: string;
  errorKind?: HostErrorKind;
  errorDetail?: MarksFound;
}

export type AnswerMessage = { id: number; ok: unknown } | ({ id: number } & HostFailure);

export interface EventMessage {
  event: string;
  payload: unknown;
}

export type IncomingMessage = AnswerMessage | EventMessage;

// Parses what the host sent (JSON text, or an already parsed object); null when it is neither an
// answer nor an event.
export function parseIncoming(message: unknown): IncomingMessage | null {
  let value = message;
  if (typeof message === 'string') {
    try {
      value = JSON.parse(message);
    } catch {
      return null;
    }
  }
  if (typeof value !== 'object' || value === null) return null;
  const v = value as Record<string, unknown>;
  if (typeof v.event === 'string') return { event: v.event, payload: v.payload ?? null };
  if (typeof v.id === 'number' && Number.isInteger(v.id) && v.id > 0) {
    if ('ok' in v) return { id: v.id, ok: v.ok };
    if (typeof v.error === 'string') return { id: v.id, ...failureOf(v.error, v.errorKind, v.errorDetail) };
  }
  return null;
}

const isKind = (value: unknown): value is HostErrorKind => HOST_ERROR_KINDS.includes(value as HostErrorKind);
const isCount = (value: unknown): value is number => typeof value === 'number' && Number.isInteger(value) && value >= 0;

function failureOf(error: string, kind: unknown, detail: unknown): HostFailure {
  if (!isKind(kind)) return { error };
  const d = detail as Partial<MarksFound> | null | undefined;
  if (kind !== 'alignment_failed' || !d || typeof d !== 'object' || !isCount(d.found) || !isCount(d.total)) {
    return { error, errorKind: kind };
  }
  return { error, errorKind: kind, errorDetail: { found: d.found, total: d.total } };
}
