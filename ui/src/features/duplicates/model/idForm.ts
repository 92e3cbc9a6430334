// The ID dialog of both sides: one value per template field, exactly `columns` digits each; only
// the values that changed are saved.
export function idError(value: string, columns: number): string | null {
  if (value === '') return 'Enter a value.';
  if (value.length !== columns || !/^\d+$/.test(value)) return `Must be exactly ${columns} digits.`;
  return null;
}

export function changedIds(start: Readonly<Record<string, string>>, edited: Readonly<Record<string, string>>): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [id, value] of Object.entries(edited)) if (value !== (start[id] ?? '')) out[id] = value;
  return out;
}
