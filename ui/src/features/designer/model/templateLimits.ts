// What a template may hold: the host's bounds (src/omr/template_limits.hpp), applied in the page
// too. A stored template comes from the server; one of 1 000 000 × 1 000 000 bubbles, or a million
// fields, would otherwise be drawn (or given a card each) until the page died. The designer loads
// such a template cut to these bounds, says what was beyond them, and never draws a grid beyond them.
export const TEMPLATE_LIMITS = {
  fiducials: 16,
  fields: 64,
  columns: 100,
  rows: 100,
  bubblesPerField: 2500,
  bubbles: 10000, // in all fields together
  labels: 100,
  textLength: 256, // ids and labels
} as const;

const L = TEMPLATE_LIMITS;

export interface GridSize {
  id: string;
  columns: number | null;
  rows: number | null;
}

// Whether the grid's bubbles may be drawn: columns, rows and their product within bounds.
export function drawableGrid(g: Pick<GridSize, 'columns' | 'rows'>): boolean {
  const columns = g.columns ?? 1;
  const rows = g.rows ?? 1;
  return columns <= L.columns && rows <= L.rows && columns * rows <= L.bubblesPerField;
}

// The host's words for a grid beyond the bounds, e.g. "field `roll`: 1000000 columns, at most 100";
// null within them.
export function gridLimitProblem(g: GridSize): string | null {
  const what = `field \`${g.id.slice(0, 64)}\``;
  const columns = g.columns ?? 0;
  const rows = g.rows ?? 0;
  if (columns > L.columns) return `${what}: ${columns} columns, at most ${L.columns}`;
  if (rows > L.rows) return `${what}: ${rows} rows, at most ${L.rows}`;
  if (columns * rows > L.bubblesPerField) return `${what}: ${columns * rows} bubbles, at most ${L.bubblesPerField}`;
  return null;
}

// Every bound the grids and marks break, in the host's words.
export function templateLimitProblems(s: { fiducials: unknown[]; fields: GridSize[] }): string[] {
  const problems: string[] = [];
  if (s.fiducials.length > L.fiducials) problems.push(`${s.fiducials.length} fiducials, at most ${L.fiducials}`);
  if (s.fields.length > L.fields) problems.push(`${s.fields.length} fields, at most ${L.fields}`);
  let bubbles = 0;
  for (const g of s.fields) {
    const problem = gridLimitProblem(g);
    if (problem) problems.push(problem);
    bubbles += (g.columns ?? 0) * (g.rows ?? 0);
  }
  if (bubbles > L.bubbles && problems.length === 0) problems.push(`${bubbles} bubbles in all fields, at most ${L.bubbles}`);
  return problems;
}
