// The one message shape of the command bridge (docs/bridge.md): calls go out, answers and events
// come back. Every value crossing the bridge is JSON.

export type CallKind = 'command' | 'service';

export interface CallMessage {
  id: number;
  kind: CallKind;
  name: string;
  args: Record<string, unknown>;
}

export type AnswerMessage = { id: number; ok: unknown } | { id: number; error: string };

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
    if (typeof v.error === 'string') return { id: v.id, error: v.error };
  }
  return null;
}
