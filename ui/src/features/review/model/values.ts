// Editing a copy's values in the review panel, and what still stops it from being accepted.
import type { DecodeResult, TemplateField } from '@/features/scan-engine';

// A character of a value counts as not read when it is missing, "_", "?" or a blank.
export const isUnread = (ch: string | undefined) => ch === undefined || ch === '' || ch === '_' || ch === '?' || /\s/.test(ch);

// Choosing a candidate for a double mark: pad the value with "_" up to the column count, put the
// candidate's label at the column, and join it again.
export function withChoice(value: string, columnCount: number, column: number, label: string): string {
  const chars = [...value];
  while (chars.length < Math.max(columnCount, column + 1)) chars.push('_');
  chars[column] = label;
  return chars.join('');
}

// What a typed value becomes: white space dropped, at most one character per column.
export const typedValue = (text: string, columnCount: number) => text.replace(/\s+/g, '').slice(0, Math.max(0, columnCount));

// Edits held per field id until an action writes them.
export type Edits = Readonly<Record<string, string>>;

export const valueOf = (result: DecodeResult, edits: Edits, fieldId: string) =>
  edits[fieldId] ?? result.fields.find((f) => f.field_id === fieldId)?.value ?? '';

// Positions 0..count-1 of a value that are not read.
export function unreadColumns(value: string, count: number): number[] {
  const out: number[] = [];
  for (let i = 0; i < count; i++) if (isUnread(value[i])) out.push(i);
  return out;
}

export interface BlockingInput {
  result: DecodeResult | null;
  pageCountMismatch: boolean;
  templateFields: readonly TemplateField[];
  edits: Edits;
  label(fieldId: string): string;
}

// The problem that disables Accept, or null.
export function blockingProblem({ result, pageCountMismatch, templateFields, edits, label }: BlockingInput): string | null {
  if (!result) return 'This copy could not be read.';
  if (pageCountMismatch) return 'This scan is missing pages. Rescan the copy, then reject this one.';
  for (const field of result.fields ?? []) {
    const columns = templateFields.find((f) => f.id === field.field_id)?.columns ?? field.columns?.length ?? 0;
    const unread = unreadColumns(valueOf(result, edits, field.field_id), columns);
    if (unread.length === 1) return `${label(field.field_id)}: column ${unread[0] + 1} still needs a digit.`;
    if (unread.length > 1) return `${label(field.field_id)}: ${unread.length} columns still need a digit.`;
  }
  return null;
}

// The edits that differ from the read values (what Accept writes).
export function changedValues(result: DecodeResult, edits: Edits): Record<string, string> {
  const out: Record<string, string> = {};
  for (const field of result.fields ?? []) {
    const edited = edits[field.field_id];
    if (edited !== undefined && edited !== field.value) out[field.field_id] = edited;
  }
  return out;
}

export interface FieldToFix {
  fieldId: string;
  value: string; // edited, or as read
  columns: number;
  flagged: boolean;
  problemColumns: readonly number[]; // of its column problems, in order
}

// Where "first problem column" puts the caret: the first column, in result order, that still needs
// a digit (what blocks Accept), so that pressing it again after fixing one moves on to the next;
// when every column is read, the first problem column of the first flagged field (to check it).
export function problemTarget(fields: readonly FieldToFix[]): { fieldId: string; column: number } | null {
  for (const f of fields) {
    const [column] = unreadColumns(f.value, f.columns);
    if (column !== undefined) return { fieldId: f.fieldId, column };
  }
  const flagged = fields.find((f) => f.flagged);
  return flagged ? { fieldId: flagged.fieldId, column: flagged.problemColumns[0] ?? 0 } : null;
}
