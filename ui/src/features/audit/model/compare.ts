// The blind re-keying's comparison: what the operator typed for each field against what the
// machine read, column by column.
import type { FieldReading } from '@/features/scan-engine';

export interface FieldComparison {
  fieldId: string;
  reading: string;
  typed: string;
  agree: boolean;
  columns: number[]; // 0-based columns where the two differ (a missing character differs)
}

export interface Comparison {
  fields: FieldComparison[];
  agree: boolean;
}

// What the operator typed, as the comparison takes it: white space removed (the inputs refuse it,
// a pasted value may hold some).
export const typedValue = (text: string | undefined) => (text ?? '').replace(/\s+/g, '');

function differingColumns(a: string, b: string): number[] {
  const columns: number[] = [];
  for (let i = 0; i < Math.max(a.length, b.length); i++) if (a[i] !== b[i]) columns.push(i);
  return columns;
}

// Every field of the reading, in its order. A field the operator left empty differs from any
// reading but an empty one: re-keying means typing what the sheet shows, a blank included.
export function compareKeying(fields: readonly Pick<FieldReading, 'field_id' | 'value'>[], typed: Readonly<Record<string, string>>): Comparison {
  const rows = fields.map((field) => {
    const reading = field.value ?? '';
    const mine = typedValue(typed[field.field_id]);
    const columns = differingColumns(reading, mine);
    return { fieldId: field.field_id, reading, typed: mine, agree: columns.length === 0, columns };
  });
  return { fields: rows, agree: rows.every((r) => r.agree) };
}

// The values a confirmed machine error corrects: the typed value of every field that differs.
export function correctionOf(comparison: Comparison): Record<string, string> {
  return Object.fromEntries(comparison.fields.filter((f) => !f.agree).map((f) => [f.fieldId, f.typed]));
}
