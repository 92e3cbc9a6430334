// The words of a refusal by the server, from the `error` of its answer: a text as it is; an object
// or list as every text inside it, each after the key path it sits under ("roll_number: Unknown";
// nested keys joined by ".", `non_field_errors` adding nothing, list entries keeping their
// parent's path), joined by "; ". Null when there is nothing to say.
export function refusalText(body: unknown): string | null {
  const error = body !== null && typeof body === 'object' ? (body as { error?: unknown }).error : undefined;
  if (typeof error === 'string') return error.trim() === '' ? null : error;
  if (error === null || typeof error !== 'object') return null;
  const texts: string[] = [];
  collect(error, '', texts);
  return texts.length > 0 ? texts.join('; ') : null;
}

function collect(value: unknown, path: string, out: string[]) {
  if (typeof value === 'string') {
    out.push(path ? `${path}: ${value}` : value);
  } else if (Array.isArray(value)) {
    for (const entry of value) collect(entry, path, out);
  } else if (value !== null && typeof value === 'object') {
    for (const [key, entry] of Object.entries(value)) {
      const next = key === 'non_field_errors' ? path : path ? `${path}.${key}` : key;
      collect(entry, next, out);
    }
  }
}

// Statuses by which the server refuses a sheet (the copy goes back to review, not to a retry).
export const REFUSAL_STATUSES: ReadonlySet<number> = new Set([400, 409, 418, 422]);

export const refusedWithStatus = (status: number) => `The server refused it (status ${status}).`;
